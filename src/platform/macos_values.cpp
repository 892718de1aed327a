/*
 * Builds the macOS values of the platform description: the fixed paths of the system programs, the
 * usual places where Tailscale is installed, the user's Library folders, and the application
 * bundle's resource folder.
 */
#include "platform/platform_values.h"

#include <QDir>
#include <QFileInfo>

namespace kelvane {

SystemPaths macosSystemPaths() {
    // The Tailscale candidates are tried in the order listed, with the binary inside the
    // application bundle first.
    return SystemPaths{
        .launchctl = QStringLiteral("/bin/launchctl"),
        .pkgutil = QStringLiteral("/usr/sbin/pkgutil"),
        .tailscaleCandidates = {QStringLiteral("/Applications/Tailscale.app/Contents/MacOS/Tailscale"),
                                QStringLiteral("/usr/local/bin/tailscale"),
                                QStringLiteral("/opt/homebrew/bin/tailscale")},
        .tailscaleApplication = QStringLiteral("/Applications/Tailscale.app"),
    };
}

UserBases macosUserBases(const QString& home, const QString& executableDirectory) {
    const QString library = QDir::cleanPath(home + QStringLiteral("/Library"));
    // The executable sits in the bundle's Contents/MacOS; its resources in Contents/Resources.
    const QString resources = QDir::cleanPath(executableDirectory + QStringLiteral("/../Resources"));
    // resources stays unset when no Resources folder sits beside Contents/MacOS, for example when
    // the executable is run outside a bundle.
    return UserBases{
        .home = QDir::cleanPath(home),
        .applicationSupport = library + QStringLiteral("/Application Support"),
        .library = library,
        .caches = library + QStringLiteral("/Caches"),
        .resources = QFileInfo(resources).isDir() ? std::optional<QString>(resources) : std::nullopt,
    };
}

TailscaleSetup macosTailscaleSetup() {
    // The macOS setup uses the installer package, so the two pages, which only
    // distributionPackages uses, are left empty.
    return TailscaleSetup{
        .method = TailscaleSetupMethod::installerPackage,
        .downloadPage = QString(),
        .consolePage = QString(),
    };
}

PlatformWords macosWords() {
    // The default member initialisers of PlatformWords already hold the macOS texts.
    return PlatformWords{};
}

} // namespace kelvane
