/*
 * Fills in the part of Platform that is the same on every operating system. This covers the
 * gallery origins, where Tailscale's installer is fetched from, what its signature must chain to,
 * the build's short version, the real user id and the host name. productPlatformWith adds these to
 * the per-system folders, program paths and Tailscale setup it is given. It leaves words at their
 * default, so the caller must replace them.
 */
#include "platform/platform.h"

#include "platform/trusted_installer_roots.h"

#include <QSysInfo>
#include <unistd.h>

namespace kelvane {

namespace {

// Converts the compiled-in fingerprint table into QStrings on every call. The bytes are read as
// Latin-1, which leaves lower-case hex text unchanged.
QStringList rootFingerprints() {
    QStringList fingerprints;
    for (const std::string_view fingerprint : trustedInstallerRootFingerprints) {
        fingerprints.append(
            QString::fromLatin1(fingerprint.data(), static_cast<qsizetype>(fingerprint.size())));
    }
    return fingerprints;
}

} // namespace

WebOrigins productWebOrigins() {
    return WebOrigins{
        .galleryURL = QStringLiteral("https://gallery.kelvane.app"),
        .formerGalleryOrigin = QStringLiteral("https://kelvane-gallery.fennmoor.net"),
        .retiredHostedOrigin = QStringLiteral("https://kelvane.fennmoor.net"),
    };
}

InstallerSource productInstallerSource() {
    return InstallerSource{
        .address = QStringLiteral("https://pkgs.tailscale.com/stable/Tailscale-latest-macos.pkg"),
        .approvedHosts = {QStringLiteral("pkgs.tailscale.com"), QStringLiteral("dl.tailscale.com")},
        .trustedRootFingerprints = rootFingerprints(),
        .teamIdentifier = QStringLiteral("W5364U7YZB"),
    };
}

std::optional<QString> buildShortVersion() {
#ifdef KELVANE_SHORT_VERSION
    // A version macro defined as empty counts as no version, the same as leaving the macro
    // undefined.
    const QString version = QStringLiteral(KELVANE_SHORT_VERSION);
    if (!version.isEmpty()) {
        return version;
    }
#endif
    return std::nullopt;
}

Platform productPlatformWith(UserBases bases, SystemPaths systemPaths, TailscaleSetup tailscaleSetup) {
    // An empty host name becomes nullopt, so computerName is never an empty string.
    const QString hostName = QSysInfo::machineHostName();
    return Platform{
        .bases = std::move(bases),
        .systemPaths = std::move(systemPaths),
        .origins = productWebOrigins(),
        .installer = productInstallerSource(),
        .tailscaleSetup = std::move(tailscaleSetup),
        .uid = static_cast<std::uint32_t>(::getuid()),
        .shortVersion = buildShortVersion(),
        .computerName = hostName.isEmpty() ? std::nullopt : std::optional<QString>(hostName),
    };
}

} // namespace kelvane
