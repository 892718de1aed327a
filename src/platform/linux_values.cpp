/*
 * Builds the Linux values of the platform description. These are where the bundled helper programs
 * and the resources lie relative to the executable, where Tailscale's command-line tool is
 * expected, the XDG data and cache folders, and the Linux wording of the user-facing sentences.
 * The functions that find tools and folders look at what exists on disk at the moment of the call,
 * so their results depend on the folders passed in and the file system state. productionPlatform()
 * combines these results through productPlatformWith.
 */
#include "platform/platform_values.h"

#include <QDir>
#include <QFileInfo>

namespace kelvane {

namespace {

// An empty or relative value gives the fallback: XDG_DATA_HOME set to "data" yields home +
// "/.local/share". An absolute value is cleaned, so "/srv//data/" becomes "/srv/data".
QString baseFolder(const QString& value, const QString& fallback) {
    // The base-directory rules ignore relative values.
    return (!value.isEmpty() && QDir::isAbsolutePath(value)) ? QDir::cleanPath(value) : fallback;
}

// A build tree keeps resources beside the executable; an installed tree keeps them under share/.
std::optional<QString> resourcesFolder(const QString& binDir) {
    // The build-tree location wins when both folders exist. The chosen path is cleaned, so
    // "/opt/x/bin/../share/kelvane/resources" is returned as "/opt/x/share/kelvane/resources".
    // When neither folder exists, resources stays unset.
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
    // A regular file beside the executable means a build tree. Otherwise the cleaned libexec path
    // is returned without checking that anything is there.
    if (QFileInfo(beside).isFile()) {
        return beside;
    }
    return QDir::cleanPath(binDir + QStringLiteral("/../libexec/kelvane/") + name);
}

} // namespace

// The launchctl and pkgutil entries are the bundled programs of those names, found through
// bundledTool. Tailscale's tool is looked for at two package-manager locations, and the /usr/bin
// path also serves as the application path.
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
    // applicationSupport and library are deliberately the same XDG data folder, so anything placed
    // in either folder lands in one place.
    const QString dataHome = baseFolder(xdgDataHome, home + QStringLiteral("/.local/share"));
    return UserBases{
        .home = QDir::cleanPath(home),
        .applicationSupport = dataHome,
        .library = dataHome,
        .caches = baseFolder(xdgCacheHome, home + QStringLiteral("/.cache")),
        .resources = resourcesFolder(executableDirectory),
    };
}

// Sends the user to install Tailscale through the distribution's packages. The download page is
// where they go first, and the console page is opened once Tailscale is connected with nothing
// left to sign in.
TailscaleSetup linuxTailscaleSetup() {
    return TailscaleSetup{
        .method = TailscaleSetupMethod::distributionPackages,
        .downloadPage = QStringLiteral("https://tailscale.com/download/linux"),
        .consolePage = QStringLiteral("https://login.tailscale.com/admin/machines"),
    };
}

// Replaces every PlatformWords member with a Linux text that says "this computer" and points to
// `sudo tailscale up`. Each value is still only a source text, to be shown through translate() in
// the "PlatformWords" context.
PlatformWords linuxWords() {
    return PlatformWords{
        .productTitle = QT_TRANSLATE_NOOP("PlatformWords", "Kelvane"),
        .versionLine = QT_TRANSLATE_NOOP("PlatformWords", "Version %1 · Settings stay on this computer"),
        .welcomeDetail = QT_TRANSLATE_NOOP(
            "PlatformWords",
            "Kelvane serves media directly from this computer to devices on your Tailscale network."),
        .installOnce = QT_TRANSLATE_NOOP("PlatformWords", "Install the companion once on this computer."),
        .moveFromRepository =
            QT_TRANSLATE_NOOP("PlatformWords", "Move this computer from the older agent to the companion."),
        .installPreserves = QT_TRANSLATE_NOOP(
            "PlatformWords",
            "Install & Start preserves existing folder choices and Keep state, then replaces "
            "the older agent."),
        .privateDataStays =
            QT_TRANSLATE_NOOP("PlatformWords", "Restart the background companion when you are ready. Private "
                                               "settings and completed Keep history stay on this computer."),
        .keepStateRemains =
            QT_TRANSLATE_NOOP("PlatformWords", "Keep state and partial copies remain on this computer."),
        .readyForGallery = QT_TRANSLATE_NOOP("PlatformWords", "This computer is ready for your gallery."),
        .tailscaleMissing = QT_TRANSLATE_NOOP(
            "PlatformWords",
            "Install Tailscale from its download page for Linux, then run “sudo tailscale up”."),
        .tailscaleNotConnected = QT_TRANSLATE_NOOP(
            "PlatformWords", "Tailscale is installed but not connected. Run “sudo tailscale up” to connect."),
        .finishTailscaleInstall =
            QT_TRANSLATE_NOOP("PlatformWords", "When Tailscale is installed, run “sudo tailscale up”, sign "
                                               "in, then return here and choose Refresh Status."),
        .finishTailscaleInstallInTerminal =
            QT_TRANSLATE_NOOP("PlatformWords", "When Tailscale is installed, run “sudo tailscale up”, sign "
                                               "in, then run `kelvane-cli status`."),
        .runtimeMissing =
            QT_TRANSLATE_NOOP("PlatformWords", "The companion runtime is missing. Reinstall Kelvane."),
        .agentRuntimeIncomplete =
            QT_TRANSLATE_NOOP("PlatformWords", "The bundled agent runtime is incomplete. Reinstall Kelvane."),
    };
}

} // namespace kelvane
