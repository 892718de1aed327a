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

// Sentences that name the computer the companion runs on or tell the user how things are done there: the
// product's texts on macOS, "this computer" and the Linux way on Linux. Each member is a source text of
// the "PlatformWords" translation context: show it with QCoreApplication::translate("PlatformWords", …).
struct PlatformWords {
    const char* productTitle = QT_TRANSLATE_NOOP("PlatformWords", "Kelvane for Mac");
    const char* versionLine = QT_TRANSLATE_NOOP("PlatformWords", "Version %1 · Settings stay on this Mac");
    const char* welcomeDetail = QT_TRANSLATE_NOOP(
        "PlatformWords", "Kelvane serves media directly from this Mac to devices on your Tailscale network.");
    const char* installOnce = QT_TRANSLATE_NOOP("PlatformWords", "Install the companion once on this Mac.");
    const char* moveFromRepository =
        QT_TRANSLATE_NOOP("PlatformWords", "Move this Mac from the repo to the companion.");
    const char* installPreserves = QT_TRANSLATE_NOOP(
        "PlatformWords",
        "Install & Start preserves existing folder choices and Keep state, then makes the code "
        "repository unnecessary.");
    const char* privateDataStays = QT_TRANSLATE_NOOP(
        "PlatformWords",
        "Restart the background companion when you are ready. Private settings and completed "
        "Keep history stay in Application Support.");
    const char* keepStateRemains =
        QT_TRANSLATE_NOOP("PlatformWords", "Keep state and partial copies remain in Application Support.");
    const char* readyForGallery = QT_TRANSLATE_NOOP("PlatformWords", "This Mac is ready for your gallery.");
    const char* tailscaleMissing =
        QT_TRANSLATE_NOOP("PlatformWords", "Kelvane can download Tailscale's signed Mac installer for you.");
    const char* tailscaleNotConnected = QT_TRANSLATE_NOOP(
        "PlatformWords", "Tailscale is installed but not connected. Open it to finish the macOS VPN setup.");
    const char* finishTailscaleInstall =
        QT_TRANSLATE_NOOP("PlatformWords", "Approve the macOS VPN or system extension when asked, sign in, "
                                           "then return here and choose Refresh Status.");
    const char* finishTailscaleInstallInTerminal = QT_TRANSLATE_NOOP(
        "PlatformWords",
        "Approve the macOS VPN or system extension when asked, sign in, then run `kelvane-cli status`.");
    const char* runtimeMissing =
        QT_TRANSLATE_NOOP("PlatformWords", "The companion runtime is missing. Reinstall Kelvane for Mac.");
    const char* agentRuntimeIncomplete = QT_TRANSLATE_NOOP(
        "PlatformWords", "The bundled agent runtime is incomplete. Reinstall Kelvane for Mac.");
};

// Everything the companion needs to know about the machine it runs on. Production builds it once from
// the platform; tests build their own.
struct Platform {
    UserBases bases;
    SystemPaths systemPaths;
    WebOrigins origins;
    InstallerSource installer;
    TailscaleSetup tailscaleSetup = {};
    PlatformWords words = {};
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
