#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace kelvane {

// The per-user folders every companion location is computed from.
struct UserBases {
    QString home;
    QString applicationSupport;
    QString library;
    QString caches;
    std::optional<QString> resources; // absent when the application ships no resource folder
};

// Programs and application bundles the companion talks to, at their fixed places.
struct SystemPaths {
    QString launchctl;
    QString pkgutil;
    QStringList tailscaleCandidates; // tried in order
    QString tailscaleApplication;
};

// The gallery's public origin and the two earlier ones kept for older configurations.
struct WebOrigins {
    QString galleryURL;
    QString formerGalleryOrigin;
    QString retiredHostedOrigin;
};

// Where Tailscale's installer comes from and what its signature must chain to.
struct InstallerSource {
    QString address;
    QStringList approvedHosts;
    QStringList trustedRootFingerprints; // SHA-256, lower-case hex
    QString teamIdentifier;              // the developer team that must have signed it
};

// How the user gets Tailscale and signs in to it on this operating system.
enum class TailscaleSetupMethod {
    // macOS: Tailscale's signed installer package, downloaded, checked and handed to the system installer;
    // signing in happens in the Tailscale application.
    installerPackage,
    // Linux: the user installs Tailscale with the distribution's package manager, following Tailscale's
    // download page; signing in goes through the sign-in address the daemon reports, or `tailscale up`.
    distributionPackages,
};

struct TailscaleSetup {
    TailscaleSetupMethod method = TailscaleSetupMethod::installerPackage;
    QString downloadPage; // where distributionPackages sends the user to install Tailscale
    QString consolePage;  // what distributionPackages opens for a connected Tailscale with nothing to sign in
};

// Everything the companion needs to know about the machine it runs on. Production builds it once from
// the platform; tests build their own.
struct Platform {
    UserBases bases;
    SystemPaths systemPaths;
    WebOrigins origins;
    InstallerSource installer;
    TailscaleSetup tailscaleSetup = {};
    std::uint32_t uid = 0;
    std::optional<QString> shortVersion; // the application's short version string, when the build set one
    std::optional<QString> computerName; // the user-visible name of this computer, when the platform has one
};

WebOrigins productWebOrigins();
// The product's values around an operating system's folders and programs: origins, installer, the real
// user id, the build's version and the computer's name.
Platform productPlatformWith(UserBases bases, SystemPaths systemPaths, TailscaleSetup tailscaleSetup);
InstallerSource productInstallerSource();
std::optional<QString> buildShortVersion();

// Implemented once per operating system (platform_linux.cpp, platform_macos.cpp), from the values in
// platform_values.h.
Platform productionPlatform();

} // namespace kelvane
