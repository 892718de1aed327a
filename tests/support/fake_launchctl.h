#pragma once

#include "support/temp_home.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace kelvane::testing {

// A launchctl stand-in: a real shell script that appends each argument list to a log, one line per
// call with every argument in brackets, and runs a shell snippet per subcommand. In the bootstrap
// snippet, $attempt is the 1-based number of this bootstrap call; the plist handed to bootstrap is
// copied aside first, so a test can see what launchd would have loaded.
struct FakeLaunchctlBehaviour {
    QByteArray bootout = "exit 0";
    QByteArray bootstrap = "exit 0";
    QByteArray enable = "exit 0";
    QByteArray print = "exit 0";
};

// What `print` answers for a loaded, running agent, whose process has this id.
inline const QByteArray printedPid = "4242";
inline const QByteArray printsRunning =
    "echo \"$2 = {\"; printf '\\tstate = running\\n\\tpid = " + printedPid + "\\n}\\n'";

class FakeLaunchctl {
public:
    FakeLaunchctl(const TempHome& home, const FakeLaunchctlBehaviour& behaviour);

    const QString& path() const { return path_; }
    QStringList calls() const;            // empty when never run
    QByteArray bootstrappedPlist() const; // the file as it was at the last bootstrap

private:
    QString folder_;
    QString path_;
};

} // namespace kelvane::testing
