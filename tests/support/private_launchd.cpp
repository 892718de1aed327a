/*
 * Gives one test a private launchd domain: the constructor points XDG_RUNTIME_DIR at a temporary
 * folder, fills in the home's user ID and launchctl path, and writes a configuration carrying a
 * free port; the destructor boots the agent out, then unsets the variable.
 */
#include "support/private_launchd.h"

#include "platform/child_process.h"
#include "support/free_port.h"

#include <unistd.h>

namespace kelvane::testing {

PrivateLaunchd::PrivateLaunchd(TempHome& home) : home_(home), port_(freeLoopbackPort()) {
    qputenv("XDG_RUNTIME_DIR", runtimeFolder_.path().toUtf8());
    home_.uid = static_cast<std::uint32_t>(::getuid());
    home_.launchctl = QStringLiteral(KELVANE_BUILD_DIR "/launchctl");
    // port_ is set in the initializer list, so the configuration written here already carries the
    // chosen port.
    home_.writeFile(QStringLiteral("Library/Application Support/Kelvane/gallery.config.json"),
                    QByteArray("{\"port\": ") + QByteArray::number(port_) + "}\n");
}

PrivateLaunchd::~PrivateLaunchd() {
    // Longer than the job's 20-second ExitTimeOut, which bootout may wait out.
    runChildProcess(
        home_.launchctl,
        {QStringLiteral("bootout"), QStringLiteral("gui/%1/com.fennmoor.kelvane-agent").arg(home_.uid)},
        TimeLimit{.duration = std::chrono::seconds(40), .expiredMessage = QString()});
    qunsetenv("XDG_RUNTIME_DIR");
}

QString PrivateLaunchd::healthURL() const {
    return QStringLiteral("http://localhost:%1/api/health").arg(port_);
}

} // namespace kelvane::testing
