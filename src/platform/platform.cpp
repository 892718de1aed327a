#include "platform/platform.h"

#include <QSysInfo>
#include <unistd.h>

namespace kelvane {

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
        .trustedRootFingerprints =
            {
                QStringLiteral("b0b1730ecbc7ff4505142c49f1295e6eda6bcaed7e2c68c5be91b5a11001f024"),
                QStringLiteral("c2b9b042dd57830e7d117dac55ac8ae19407d38e41d88f3215bc3a890444a050"),
            },
        .teamIdentifier = QStringLiteral("W5364U7YZB"),
    };
}

std::optional<QString> buildShortVersion() {
#ifdef KELVANE_SHORT_VERSION
    const QString version = QStringLiteral(KELVANE_SHORT_VERSION);
    if (!version.isEmpty()) {
        return version;
    }
#endif
    return std::nullopt;
}

Platform productPlatformWith(UserBases bases, SystemPaths systemPaths, TailscaleSetup tailscaleSetup) {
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
