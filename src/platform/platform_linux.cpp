#include "platform/platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSysInfo>
#include <unistd.h>

namespace kelvane {

namespace {

QString environmentFolder(const char* name, const QString& fallback) {
    const QString value = qEnvironmentVariable(name);
    // The base-directory rules ignore relative values.
    return (!value.isEmpty() && QDir::isAbsolutePath(value)) ? QDir::cleanPath(value) : fallback;
}

QString executableDirectory() {
    const QString path = QCoreApplication::applicationDirPath();
    if (!path.isEmpty()) {
        return path;
    }
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
}

// A build tree keeps resources beside the executable; an installed tree keeps them under share/.
std::optional<QString> resourcesFolder(const QString& binDir) {
    for (const QString& candidate :
         {binDir + QStringLiteral("/resources"), binDir + QStringLiteral("/../share/kelvane/resources")}) {
        if (QFileInfo(candidate).isDir()) {
            return QDir::cleanPath(candidate);
        }
    }
    return std::nullopt;
}

QString bundledTool(const QString& binDir, const QString& name) {
    const QString beside = binDir + QLatin1Char('/') + name;
    if (QFileInfo(beside).isFile()) {
        return beside;
    }
    return QDir::cleanPath(binDir + QStringLiteral("/../libexec/kelvane/") + name);
}

} // namespace

Platform productionPlatform() {
    const QString home = QDir::homePath();
    const QString dataHome = environmentFolder("XDG_DATA_HOME", home + QStringLiteral("/.local/share"));
    const QString cacheHome = environmentFolder("XDG_CACHE_HOME", home + QStringLiteral("/.cache"));
    const QString binDir = executableDirectory();
    const QString hostName = QSysInfo::machineHostName();

    return Platform{
        .bases =
            UserBases{
                .home = home,
                .applicationSupport = dataHome,
                .library = dataHome,
                .caches = cacheHome,
                .resources = resourcesFolder(binDir),
            },
        .systemPaths =
            SystemPaths{
                .launchctl = bundledTool(binDir, QStringLiteral("launchctl")),
                .pkgutil = bundledTool(binDir, QStringLiteral("pkgutil")),
                .tailscaleCandidates = {QStringLiteral("/usr/bin/tailscale"),
                                        QStringLiteral("/usr/local/bin/tailscale")},
                .tailscaleApplication = QStringLiteral("/usr/bin/tailscale"),
            },
        .origins = productWebOrigins(),
        .installer = productInstallerSource(),
        .uid = static_cast<std::uint32_t>(::getuid()),
        .shortVersion = buildShortVersion(),
        .computerName = hostName.isEmpty() ? std::nullopt : std::optional<QString>(hostName),
    };
}

} // namespace kelvane
