#include "platform/platform_values.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSysInfo>
#include <unistd.h>

namespace kelvane {

namespace {

QString executableDirectory() {
    const QString path = QCoreApplication::applicationDirPath();
    if (!path.isEmpty()) {
        return path;
    }
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
}

} // namespace

Platform productionPlatform() {
    const QString binDir = executableDirectory();
    const QString hostName = QSysInfo::machineHostName();
    return Platform{
        .bases = linuxUserBases(QDir::homePath(), qEnvironmentVariable("XDG_DATA_HOME"),
                                qEnvironmentVariable("XDG_CACHE_HOME"), binDir),
        .systemPaths = linuxSystemPaths(binDir),
        .origins = productWebOrigins(),
        .installer = productInstallerSource(),
        .uid = static_cast<std::uint32_t>(::getuid()),
        .shortVersion = buildShortVersion(),
        .computerName = hostName.isEmpty() ? std::nullopt : std::optional<QString>(hostName),
    };
}

} // namespace kelvane
