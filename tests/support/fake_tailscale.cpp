/*
 * Installs the Tailscale double by linking the script into a private temporary bin folder, and
 * drives it through files in a state folder beside the link. Each setter writes one named state
 * file. The double's calls.log, one JSON object per line, is read back as argument lists with any
 * TAILSCALE_BE_CLI value, or as process ids in the same order.
 */
#include "support/fake_tailscale.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <stdexcept>

namespace kelvane::testing {

FakeTailscale::FakeTailscale(const QString& name) {
    // canonicalPath resolves the temporary folder's path, so program_ holds no symlinked parent
    // folders.
    const QString bin = QDir(directory_.path()).canonicalPath() + QStringLiteral("/bin");
    program_ = bin + QLatin1Char('/') + name;
    // mkpath on the state folder also creates bin, since the state folder sits inside it, so the
    // link can then be made there.
    if (!directory_.isValid() || !QDir().mkpath(stateDirectory()) ||
        !QFile::link(QStringLiteral(KELVANE_TEST_SUPPORT_DIR "/fake-tailscale"), program_)) {
        throw std::runtime_error("could not install the fake tailscale");
    }
}

void FakeTailscale::writeState(const QString& name, const QByteArray& contents) const {
    QFile file(stateDirectory() + QLatin1Char('/') + name);
    // A short write fails as well as a failed open.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(contents) != contents.size()) {
        throw std::runtime_error("could not write the fake tailscale's state");
    }
}

void FakeTailscale::setStatus(const QString& word) const {
    writeState(QStringLiteral("status"), word.toUtf8());
}

void FakeTailscale::setStatusDocument(const QByteArray& bytes) const {
    writeState(QStringLiteral("status.json"), bytes);
}

void FakeTailscale::disableServe() const {
    // The file is written empty.
    writeState(QStringLiteral("serve-disabled"), QByteArray());
}

void FakeTailscale::leaveServeNotEnabled() const {
    writeState(QStringLiteral("serve-not-enabled"), QByteArray());
}

QList<QJsonObject> FakeTailscale::logEntries() const {
    QFile log(stateDirectory() + QStringLiteral("/calls.log"));
    QList<QJsonObject> entries;
    if (!log.open(QIODevice::ReadOnly)) {
        return entries;
    }
    // Blank lines, including the one after the final newline, are skipped; a line that is not a
    // JSON object yields an empty object, so each entry matches one line.
    for (const QByteArray& line : log.readAll().split('\n')) {
        if (!line.isEmpty()) {
            entries.append(QJsonDocument::fromJson(line).object());
        }
    }
    return entries;
}

QList<FakeTailscale::Call> FakeTailscale::calls() const {
    QList<Call> calls;
    for (const QJsonObject& entry : logEntries()) {
        Call call;
        for (const QJsonValue& argument : entry.value(QStringLiteral("args")).toArray()) {
            call.arguments.append(argument.toString());
        }
        const QJsonValue beCli = entry.value(QStringLiteral("TAILSCALE_BE_CLI"));
        // Only a string is kept; a missing or non-string value leaves the optional empty.
        if (beCli.isString()) {
            call.tailscaleBeCli = beCli.toString();
        }
        calls.append(call);
    }
    return calls;
}

QList<qint64> FakeTailscale::processIds() const {
    QList<qint64> ids;
    for (const QJsonObject& entry : logEntries()) {
        // A missing pid reads as 0.
        ids.append(entry.value(QStringLiteral("pid")).toInteger());
    }
    return ids;
}

} // namespace kelvane::testing
