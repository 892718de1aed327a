#include "platform/platform_values.h"

#include <QCoreApplication>
#include <QDir>

namespace kelvane {

Platform productionPlatform() {
    return productPlatformWith(macosUserBases(QDir::homePath(), QCoreApplication::applicationDirPath()),
                               macosSystemPaths(), macosTailscaleSetup());
}

} // namespace kelvane
