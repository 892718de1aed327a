#pragma once

#include "platform/platform.h"

#include <QString>

namespace kelvane {

// Both operating systems' values are built and tested everywhere; productionPlatform() picks its own.

// macOS: the product's fixed paths, and the user's Library folders.
SystemPaths macosSystemPaths();
UserBases macosUserBases(const QString& home, const QString& executableDirectory);
TailscaleSetup macosTailscaleSetup();
PlatformWords macosWords();

// Linux: our stand-ins beside the executable (or in libexec once installed), Tailscale where the package
// manager puts it, and the XDG base folders (an empty or relative value counts as unset).
SystemPaths linuxSystemPaths(const QString& executableDirectory);
UserBases linuxUserBases(const QString& home, const QString& xdgDataHome, const QString& xdgCacheHome,
                         const QString& executableDirectory);
TailscaleSetup linuxTailscaleSetup();
PlatformWords linuxWords();

} // namespace kelvane
