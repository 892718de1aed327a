#include "platform/platform_values.h"

#include <QDir>
#include <QFileInfo>

namespace kelvane {

namespace {

QString baseFolder(const QString& value, const QString& fallback) {
    // The base-directory rules ignore relative values.
    return (!value.isEmpty() && QDir::isAbsolutePath(value)) ? QDir::cleanPath(value) : fallback;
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

SystemPaths linuxSystemPaths(const QString& executableDirectory) {
    return SystemPaths{
        .launchctl = bundledTool(executableDirectory, QStringLiteral("launchctl")),
        .pkgutil = bundledTool(executableDirectory, QStringLiteral("pkgutil")),
        .tailscaleCandidates = {QStringLiteral("/usr/bin/tailscale"),
                                QStringLiteral("/usr/local/bin/tailscale")},
        .tailscaleApplication = QStringLiteral("/usr/bin/tailscale"),
    };
}

UserBases linuxUserBases(const QString& home, const QString& xdgDataHome, const QString& xdgCacheHome,
                         const QString& executableDirectory) {
    const QString dataHome = baseFolder(xdgDataHome, home + QStringLiteral("/.local/share"));
    return UserBases{
        .home = QDir::cleanPath(home),
        .applicationSupport = dataHome,
        .library = dataHome,
        .caches = baseFolder(xdgCacheHome, home + QStringLiteral("/.cache")),
        .resources = resourcesFolder(executableDirectory),
    };
}

TailscaleSetup linuxTailscaleSetup() {
    return TailscaleSetup{
        .method = TailscaleSetupMethod::distributionPackages,
        .downloadPage = QStringLiteral("https://tailscale.com/download/linux"),
        .consolePage = QStringLiteral("https://login.tailscale.com/admin/machines"),
    };
}

} // namespace kelvane
