#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace kelvane::testing {

// Stands in for systemctl on PATH: records each call's arguments, one call a line, prints what systemctl
// would (so that anything leaking into launchctl's own output shows) and answers
// `show-environment` (whether a user manager answers) and `enable` with the statuses it was given, anything
// else with 0.
class SystemctlDouble {
public:
    SystemctlDouble(int probeStatus, int enableStatus);

    // The folder to put on PATH.
    QString folder() const { return folder_.path(); }
    QStringList calls() const;

private:
    QString callsFile() const { return folder_.filePath(QStringLiteral("calls")); }

    QTemporaryDir folder_;
};

} // namespace kelvane::testing
