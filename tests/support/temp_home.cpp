/*
 * Builds a throwaway home folder in a QTemporaryDir, plus a Platform whose user bases, tool paths
 * and installer source point into that folder or at paths that do not exist, so code under test
 * does not reach the real user's files, tools or network. platform() reads TempHome's public
 * fields at the moment it is called, so a test sets them first. writeFile and writeScript put
 * fixtures below the same folder.
 */
#include "support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>

namespace kelvane::testing {

// directory_ is declared before path_, so it is constructed first and path_ can read its path.
// canonicalPath() gives an empty string for a missing folder, which is why validity is checked
// afterwards.
TempHome::TempHome() : path_(QDir(directory_.path()).canonicalPath()) {
    if (!directory_.isValid()) {
        throw std::runtime_error("could not create a temporary home folder");
    }
}

namespace {

// Never Tailscale's real server: a test that presses the Tailscale button without a server of its own gets
// a refused connection at once, whatever network the machine has.
InstallerSource installerOnNoServer() {
    InstallerSource source = productInstallerSource();
    // Port 1 on the loopback address, with only that host approved, so a connection attempt fails
    // at once on this machine.
    source.address = QStringLiteral("https://127.0.0.1:1/stable/Tailscale-latest-macos.pkg");
    source.approvedHosts = {QStringLiteral("127.0.0.1")};
    return source;
}

} // namespace

// Reads resources, launchctl, tailscaleCandidates and uid as they stand at this call. pkgutil and
// the Tailscale application point at paths that do not exist.
Platform TempHome::platform(std::optional<QString> shortVersion) const {
    return Platform{
        .bases =
            UserBases{
                .home = path_,
                .applicationSupport = path_ + QStringLiteral("/Library/Application Support"),
                .library = path_ + QStringLiteral("/Library"),
                .caches = path_ + QStringLiteral("/Library/Caches"),
                .resources = resources,
            },
        .systemPaths =
            SystemPaths{
                .launchctl = launchctl,
                .pkgutil = QStringLiteral("/nonexistent/pkgutil"),
                .tailscaleCandidates = tailscaleCandidates,
                .tailscaleApplication = QStringLiteral("/nonexistent/Tailscale.app"),
            },
        .origins = productWebOrigins(),
        .installer = installerOnNoServer(),
        // The Mac's way, so the installer flow is what the tests see unless they choose otherwise.
        .tailscaleSetup =
            TailscaleSetup{
                .method = TailscaleSetupMethod::installerPackage,
                .downloadPage = QString(),
                .consolePage = QString(),
            },
        .uid = uid,
        .shortVersion = std::move(shortVersion),
        .computerName = QStringLiteral("Test Mac"),
    };
}

QString TempHome::writeFile(const QString& relativePath, const QByteArray& contents) const {
    const QString fullPath = path_ + QLatin1Char('/') + relativePath;
    // Creates any missing parent folders. If that fails, it shows up as the open below failing.
    QDir().mkpath(QFileInfo(fullPath).path());
    QFile file(fullPath);
    // Truncate replaces an existing file. A short write throws just like a failed open.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(contents) != contents.size()) {
        throw std::runtime_error("could not write a test file");
    }
    return fullPath;
}

QString TempHome::writeScript(const QString& relativePath, const QByteArray& body) const {
    const QString fullPath = writeFile(relativePath, "#!/bin/sh\n" + body);
    // Owner read, write and execute only (0700). The shebang was already prepended to body above.
    QFile::setPermissions(fullPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return fullPath;
}

} // namespace kelvane::testing
