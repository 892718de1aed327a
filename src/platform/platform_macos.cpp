/*
 * Assembles the macOS Platform from the home folder and the application's folder inside its
 * bundle, and uses the macOS wording.
 */
#include "platform/platform_values.h"

#include <QCoreApplication>
#include <QDir>

namespace kelvane {

Platform productionPlatform() {
    Platform platform =
        productPlatformWith(macosUserBases(QDir::homePath(), QCoreApplication::applicationDirPath()),
                            macosSystemPaths(), macosTailscaleSetup());
    platform.words = macosWords();
    return platform;
}

} // namespace kelvane
