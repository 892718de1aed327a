#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace kelvane::testing {

// The value of `key` in `group` of a systemd unit or desktop entry, as written; nothing when absent.
std::optional<QString> entryValue(const QString& text, const QString& group, const QString& key);

// The words of an ExecStart= value as systemd splits them: blanks separate, double quotes group, "\\" and
// "\"" escape, "%%" and "$$" stand for "%" and "$". Nothing when a quote is left open.
std::optional<QStringList> systemdCommandWords(const QString& value);

// The words of an Exec= value as the desktop entry rules split them: the value's own escapes first, then
// double quotes group and "\" escapes '"', '`', '$' and '\' inside them; "%%" stands for "%".
std::optional<QStringList> desktopCommandWords(const QString& value);

// Runs a checker such as systemd-analyze or desktop-file-validate: its status and everything it printed.
struct CheckerVerdict {
    int status = -1;
    QString output;
};
CheckerVerdict runChecker(const QString& program, const QStringList& arguments,
                          const QString& runtimeFolder = QString());

} // namespace kelvane::testing
