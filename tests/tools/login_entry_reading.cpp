/*
 * Test helpers for reading systemd unit files and desktop entries. `entryValue` pulls out a key's
 * raw text by group, and the two splitters turn an ExecStart= or Exec= value into program words
 * under each format's quoting rules, returning nothing when a quote is left open. `runChecker`
 * runs an external validator with a 60-second limit and gathers its status and merged output. The
 * helpers share no state; a caller usually feeds `entryValue`'s result to one splitter.
 */
#include "login_entry_reading.h"

#include <QProcess>

namespace kelvane::testing {

// A line in brackets switches the current group, and the first "key=" line inside the wanted group
// wins; the "=" in the prefix keeps "Exec" from matching "ExecStart=". Lines are not trimmed, so a
// leading blank or a trailing '\r' stops a match.
std::optional<QString> entryValue(const QString& text, const QString& group, const QString& key) {
    QString current;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            current = line.mid(1, line.size() - 2);
        } else if (current == group && line.startsWith(key + QLatin1Char('='))) {
            return line.mid(key.size() + 1);
        }
    }
    return std::nullopt;
}

// A quote toggles grouping and is dropped, but it still starts a word, so `""` gives one empty
// word. For example, `a "b c" d\"e` gives a, "b c" and d"e.
std::optional<QStringList> systemdCommandWords(const QString& value) {
    QStringList words;
    QString word;
    bool inWord = false;
    bool quoted = false;
    for (qsizetype index = 0; index < value.size(); ++index) {
        const QChar c = value.at(index);
        // A null QChar past the end, so a trailing backslash or '%' is kept as written.
        const QChar next = index + 1 < value.size() ? value.at(index + 1) : QChar();
        if (!quoted && (c == QLatin1Char(' ') || c == QLatin1Char('\t'))) {
            if (inWord) {
                words.append(word);
                word.clear();
                inWord = false;
            }
            continue;
        }
        inWord = true;
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
        } else if (c == QLatin1Char('\\') && (next == QLatin1Char('\\') || next == QLatin1Char('"'))) {
            word += next;
            ++index;
        } else if ((c == QLatin1Char('%') || c == QLatin1Char('$')) && next == c) {
            word += c;
            ++index;
        } else {
            word += c;
        }
    }
    if (quoted) {
        return std::nullopt;
    }
    if (inWord) {
        words.append(word);
    }
    return words;
}

std::optional<QStringList> desktopCommandWords(const QString& value) {
    QString unescaped;
    for (qsizetype index = 0; index < value.size(); ++index) {
        if (value.at(index) == QLatin1Char('\\') && index + 1 < value.size()) {
            const QChar next = value.at(++index);
            unescaped += next == QLatin1Char('s')   ? QStringLiteral(" ")
                         : next == QLatin1Char('n') ? QStringLiteral("\n")
                         : next == QLatin1Char('t') ? QStringLiteral("\t")
                         : next == QLatin1Char('r') ? QStringLiteral("\r")
                                                    : QString(next);
        } else {
            unescaped += value.at(index);
        }
    }
    QStringList words;
    QString word;
    bool inWord = false;
    bool quoted = false;
    for (qsizetype index = 0; index < unescaped.size(); ++index) {
        const QChar c = unescaped.at(index);
        const QChar next = index + 1 < unescaped.size() ? unescaped.at(index + 1) : QChar();
        if (!quoted && c == QLatin1Char(' ')) {
            if (inWord) {
                words.append(word);
                word.clear();
                inWord = false;
            }
            continue;
        }
        inWord = true;
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
        } else if (quoted && c == QLatin1Char('\\') && QStringLiteral("\"`$\\").contains(next)) {
            word += next;
            ++index;
        } else if (c == QLatin1Char('%') && next == QLatin1Char('%')) {
            word += c;
            ++index;
        } else {
            word += c;
        }
    }
    if (quoted) {
        return std::nullopt;
    }
    if (inWord) {
        words.append(word);
    }
    return words;
}

// The child inherits this process's environment, with XDG_RUNTIME_DIR added only when
// `runtimeFolder` is non-empty. Stderr is merged into the output so the verdict holds everything
// printed. A timeout kills the child and returns the default verdict of -1 with no output, and a
// crash also gives -1 but keeps the output.
CheckerVerdict runChecker(const QString& program, const QStringList& arguments,
                          const QString& runtimeFolder) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!runtimeFolder.isEmpty()) {
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder);
    }
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(60'000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return {.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            .output = QString::fromUtf8(process.readAll())};
}

} // namespace kelvane::testing
