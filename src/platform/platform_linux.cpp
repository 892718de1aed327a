/*
 * Assembles the Linux Platform from the home folder, the two XDG variables and the executable's
 * folder, then replaces the default wording with the Linux texts.
 */
#include "platform/platform_values.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace kelvane {

namespace {

QString executableDirectory() {
    const QString path = QCoreApplication::applicationDirPath();
    if (!path.isEmpty()) {
        return path;
    }
    // When Qt gives an empty path, falls back to the folder of the kernel's link to the running
    // executable, with symbolic links resolved.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
}

} // namespace

Platform productionPlatform() {
    const QString binDir = executableDirectory();
    Platform platform =
        productPlatformWith(linuxUserBases(QDir::homePath(), qEnvironmentVariable("XDG_DATA_HOME"),
                                           qEnvironmentVariable("XDG_CACHE_HOME"), binDir),
                            linuxSystemPaths(binDir), linuxTailscaleSetup());
    platform.words = linuxWords();
    return platform;
}

} // namespace kelvane
