/*
 * Writes a shell script named systemctl into a temporary folder: each run appends its arguments as
 * one line to a calls file and prints a warning on standard error, then the second argument picks
 * the reply, the manager's answer for show, the given status for enable, 0 otherwise. calls()
 * reads those lines back.
 */
#include "systemctl_double.h"

#include "support/files.h"

#include <QFile>

namespace kelvane::testing {

namespace {

// What `systemctl --user show --property=FragmentPath --value <unit>` prints and exits with.
QString showAnswer(UserManager manager) {
    // $5 is the unit: in systemctl --user show --property=FragmentPath --value <unit>, the unit is
    // the fifth argument.
    switch (manager) {
    case UserManager::absent:
        return QStringLiteral("echo 'Failed to connect to bus: No medium found' >&2; exit 1");
    case UserManager::readsOurFolder:
        return QStringLiteral("printf '%s\\n' \"${XDG_CONFIG_HOME:-$HOME/.config}/systemd/user/$5\"");
    case UserManager::readsOurFolderByAnotherName:
        return QStringLiteral(
            "printf '%s\\n' \"$XDG_CONFIG_HOME/../${XDG_CONFIG_HOME##*/}/systemd/user/$5\"");
    case UserManager::readsAnotherFolder:
        return QStringLiteral("printf '%s\\n' \"/home/someone/.config/systemd/user/$5\"");
    }
    return {};
}

} // namespace

SystemctlDouble::SystemctlDouble(UserManager manager, int enableStatus) {
    // QString::arg with several values fills %1 to %3 in one pass, so substituted text is not
    // scanned again for markers.
    const QString script = QStringLiteral("#!/bin/sh\n"
                                          "printf '%s\\n' \"$*\" >> '%1'\n"
                                          "echo 'Warning: something.' >&2\n"
                                          "case \"$2\" in\n"
                                          "show) %2 ;;\n"
                                          "enable) echo 'Created symlink.'; exit %3 ;;\n"
                                          "esac\n"
                                          "exit 0\n")
                               .arg(callsFile(), showAnswer(manager), QString::number(enableStatus));
    const QString program = folder_.filePath(QStringLiteral("systemctl"));
    writeFile(program, script.toUtf8());
    QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QStringList SystemctlDouble::calls() const {
    // SkipEmptyParts drops the empty piece after the final newline.
    return QString::fromUtf8(readFile(callsFile())).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace kelvane::testing
