#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace kelvane::testing {

// The systemd user manager systemctl reaches, as far as the login entry is concerned.
enum class UserManager {
    absent,                      // systemctl cannot connect to one
    readsOurFolder,              // it loads units from launchctl's own configuration home
    readsOurFolderByAnotherName, // the same folder, named through "..", as a link would show it
    readsAnotherFolder,          // it runs with another configuration home than launchctl's
};

// Stands in for systemctl on PATH: records each call's arguments, one call a line, prints what systemctl
// would (so that anything leaking into launchctl's own output shows), says where the manager found the
// unit `show` asks about, and answers `enable` with the status it was given, anything else with 0.
class SystemctlDouble {
public:
    SystemctlDouble(UserManager manager, int enableStatus = 0);

    // The folder to put on PATH.
    QString folder() const { return folder_.path(); }
    QStringList calls() const;

private:
    QString callsFile() const { return folder_.filePath(QStringLiteral("calls")); }

    QTemporaryDir folder_;
};

} // namespace kelvane::testing
