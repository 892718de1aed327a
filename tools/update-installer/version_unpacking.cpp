/*
 * Installs a signed archive as a new version folder of a portable installation. It unpacks into a
 * private temporary folder among the version folders and checks that the program is present. It
 * also checks that the archive's own version file names the offered version, and one newer than
 * the running one. Then it flushes the tree and renames it into place. Until that rename, the
 * temporary folder is removed when an UpdateError leaves the function.
 */
#include "update-installer/version_unpacking.h"

#include "update-installer/archive_unpacker.h"
#include "updates/installation_files.h"
#include "updates/update_error.h"
#include "updates/version_comparison.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kelvane {

namespace {

// Exists only to give tr() a translation context.
struct VersionUnpacking {
    Q_DECLARE_TR_FUNCTIONS(VersionUnpacking)
};

// What the signed archive says it is: the first line of share/kelvane/version.
QString signedVersion(const QString& staging) {
    QFile file(staging + QStringLiteral("/share/kelvane/version"));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    // Reads at most 256 bytes, keeps the first line and trims it; a missing file gives an empty
    // string, which checkSignedVersion refuses.
    return QString::fromUtf8(file.read(256)).section(QLatin1Char('\n'), 0, 0).trimmed();
}

void checkSignedVersion(const QString& staging, const QString& offered, const QString& runningVersion) {
    const QString inside = signedVersion(staging);
    if (inside.isEmpty()) {
        throw UpdateError(VersionUnpacking::tr(
            "The update archive does not say which version it holds, so it was not installed."));
    }
    if (inside != offered) {
        throw UpdateError(
            VersionUnpacking::tr("The update archive holds Kelvane %1, not %2, so it was not installed.")
                .arg(inside, offered));
    }
    // Equal versions are refused as well, so the running version cannot be installed again.
    if (compareVersions(inside, runningVersion) != std::strong_ordering::greater) {
        throw UpdateError(
            VersionUnpacking::tr("Kelvane %1 is not newer than the running %2, so it was not installed.")
                .arg(inside, runningVersion));
    }
}

} // namespace

QString unpackVersion(const PortableInstallation& installation, const VersionArchive& archive) {
    const QString folder = installation.folderFor(archive.version);
    // Canonical paths are compared, so a current link that leads to this version's folder is
    // recognised even through further links.
    if (QFileInfo(installation.currentLink()).canonicalFilePath() == QFileInfo(folder).canonicalFilePath()) {
        throw UpdateError(VersionUnpacking::tr("Kelvane %1 is already installed.").arg(archive.version));
    }
    // Created inside the versions folder so the final rename stays within one file system.
    QTemporaryDir staging(installation.versionsFolder() + QStringLiteral("/.unpacking-XXXXXX"));
    if (!staging.isValid()) {
        throw UpdateError(
            VersionUnpacking::tr("The update could not be unpacked: %1").arg(staging.errorString()));
    }
    unpackArchive(archive.archivePath, staging.path());
    if (!QFileInfo(staging.path() + QStringLiteral("/bin/") + archive.programName).isExecutable()) {
        throw UpdateError(VersionUnpacking::tr("The update archive does not hold the Kelvane application."));
    }
    checkSignedVersion(staging.path(), archive.version, archive.runningVersion);
    // The staging folder is private while it fills; the installed version is readable like the old one.
    QFile::setPermissions(staging.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                              QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                              QFile::ExeOther);
    // Flushed before the rename, so the contents are on disk before the folder appears under its
    // final name.
    flushTreeToDisk(staging.path());
    // A leftover folder for this version, not the current one by the check above, is removed
    // without following links so the rename can take its place.
    if (!removeWithoutFollowing(folder)) {
        throw UpdateError(VersionUnpacking::tr("An unfinished copy of Kelvane %1 could not be removed.")
                              .arg(archive.version));
    }
    if (std::rename(QFile::encodeName(staging.path()).constData(), QFile::encodeName(folder).constData()) !=
        0) {
        throw UpdateError(VersionUnpacking::tr("The update could not be unpacked: %1")
                              .arg(QString::fromLocal8Bit(std::strerror(errno))));
    }
    // After the rename the temporary path no longer exists, and auto-removal is turned off so the
    // QTemporaryDir destructor does not act on it.
    staging.setAutoRemove(false);
    // Flushes the versions folder so the rename itself reaches the disk.
    flushToDisk(installation.versionsFolder());
    return folder;
}

} // namespace kelvane
