#include "platform/platform_values.h"

#include <QCoreApplication>
#include <QDir>
#include <QSysInfo>
#include <unistd.h>

namespace kelvane {

Platform productionPlatform() {
    const QString hostName = QSysInfo::machineHostName();
    return Platform{
        .bases = macosUserBases(QDir::homePath(), QCoreApplication::applicationDirPath()),
        .systemPaths = macosSystemPaths(),
        .origins = productWebOrigins(),
        .installer = productInstallerSource(),
        .uid = static_cast<std::uint32_t>(::getuid()),
        .shortVersion = buildShortVersion(),
        .computerName = hostName.isEmpty() ? std::nullopt : std::optional<QString>(hostName),
    };
}

} // namespace kelvane
