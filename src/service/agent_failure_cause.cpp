/*
 * Finds the newest time-stamped line in the agent's error log written since a given start. It
 * reads only the log's tail, scans the lines from the end, and strips control characters and
 * excess length from the message before returning it.
 */
#include "service/agent_failure_cause.h"

#include "platform/child_process.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

namespace kelvane {

namespace {

// Only the end of a log that only grows is read.
constexpr qint64 tailBytes = 64 * 1024;

QString printableOnly(const QString& text) {
    QString kept;
    kept.reserve(text.size());
    for (const QChar character : text) {
        const bool control =
            character.category() == QChar::Other_Control || character.category() == QChar::Other_Format;
        kept.append(control ? QLatin1Char(' ') : character);
    }
    return kept.simplified();
}

} // namespace

std::optional<QString> agentFailureCause(const QString& errorLogFile, const QDateTime& since) {
    QFile file(errorLogFile);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // Reading then starts mid-file, so the first line may be a fragment.
    if (file.size() > tailBytes) {
        file.seek(file.size() - tailBytes);
    }
    static const QRegularExpression stampedLine(QStringLiteral(
        R"(^(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(?:\.\d+)?(?:Z|[+-]\d\d:\d\d)) (?:kelvane-agent: )?(.*)$)"));
    const QStringList lines = decodeLossyUtf8(file.readAll()).split(QLatin1Char('\n'));
    // Walks backwards, so the newest line wins. Unstamped lines, and stamped lines whose message
    // is empty after cleaning, are passed over.
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        const QRegularExpressionMatch match = stampedLine.match(*line);
        if (!match.hasMatch()) {
            continue;
        }
        // A stamp that fits the pattern but is not a real time, such as month 13, also ends the
        // search.
        const QDateTime written = QDateTime::fromString(match.captured(1), Qt::ISODateWithMs);
        if (!written.isValid() || written < since) {
            // Everything before belongs to earlier starts.
            return std::nullopt;
        }
        QString cause = printableOnly(match.captured(2));
        if (cause.isEmpty()) {
            continue;
        }
        // With the 200-character limit, a 250-character cause keeps 199 characters plus the
        // ellipsis, 200 in all.
        if (cause.size() > agentFailureCauseLength) {
            cause = cause.left(agentFailureCauseLength - 1) + QStringLiteral("…");
        }
        return cause;
    }
    return std::nullopt;
}

} // namespace kelvane
