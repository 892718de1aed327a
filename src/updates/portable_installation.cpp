#include "updates/portable_installation.h"

#include "updates/archive_unpacker.h"
#include "updates/update_error.h"
#include "updates/version_comparison.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvane {

namespace {

bool writable(const QString& folder) {
    return ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0;
}

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

[[noreturn]] void notFlushed(const QString& path, int error) {
    throw UpdateError(PortableInstallation::tr("The update could not be saved to disk (%1): %2")
                          .arg(path, systemError(error)));
}

void flush(const QString& path) {
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) {
        notFlushed(path, errno);
    }
    const int result = ::fsync(descriptor);
    const int error = errno;
    ::close(descriptor);
    if (result != 0) {
        notFlushed(path, error);
    }
}

// Every file and folder of the staged version reaches the disk before anything points at it.
void flushTree(const QString& root) {
    QDirIterator entries(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString path = entries.next();
        struct stat status {};
        if (::lstat(QFile::encodeName(path).constData(), &status) == 0 &&
            (S_ISREG(status.st_mode) || S_ISDIR(status.st_mode))) {
            flush(path);
        }
    }
    flush(root);
}

// What the signed archive says it is: the first line of share/kelvane/version.
QString signedVersion(const QString& staging) {
    QFile file(staging + QStringLiteral("/share/kelvane/version"));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.read(256)).section(QLatin1Char('\n'), 0, 0).trimmed();
}

void checkSignedVersion(const QString& staging, const QString& offered, const QString& runningVersion) {
    const QString inside = signedVersion(staging);
    if (inside.isEmpty()) {
        throw UpdateError(PortableInstallation::tr(
            "The update archive does not say which version it holds, so it was not installed."));
    }
    if (inside != offered) {
        throw UpdateError(
            PortableInstallation::tr("The update archive holds Kelvane %1, not %2, so it was not installed.")
                .arg(inside, offered));
    }
    if (compareVersions(inside, runningVersion) != std::strong_ordering::greater) {
        throw UpdateError(
            PortableInstallation::tr("Kelvane %1 is not newer than the running %2, so it was not installed.")
                .arg(inside, runningVersion));
    }
}

// Removes whatever is at path without following it: a link there is removed as a link.
bool removeEntry(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat status {};
    if (::lstat(name.constData(), &status) != 0) {
        return errno == ENOENT;
    }
    if (S_ISDIR(status.st_mode)) {
        return QDir(path).removeRecursively();
    }
    return ::unlink(name.constData()) == 0;
}

// The version folder current names, as written in the link; empty when it names none.
QString linkTarget(const QString& link) {
    char target[4096] = {};
    const ssize_t length = ::readlink(QFile::encodeName(link).constData(), target, sizeof target - 1);
    return length <= 0 ? QString() : QFile::decodeName(QByteArray(target, length));
}

std::optional<QDateTime> lastChanged(const QString& path) {
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) {
        return std::nullopt;
    }
    return QDateTime::fromSecsSinceEpoch(status.st_mtim.tv_sec);
}

void sweep(const QString& folder, const QStringList& patterns, const SweepPermission& maySweep) {
    const QStringList names = QDir(folder).entryList(patterns, QDir::AllEntries | QDir::Hidden |
                                                                   QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const QString path = folder + QLatin1Char('/') + name;
        const std::optional<QDateTime> changed = lastChanged(path);
        if (changed && maySweep(path, *changed)) {
            removeEntry(path);
        }
    }
}

} // namespace

SweepPermission sweepOnlyOldLeftovers() {
    return [](const QString&, const QDateTime& changed) {
        return changed.secsTo(QDateTime::currentDateTimeUtc()) >=
               std::chrono::duration_cast<std::chrono::seconds>(leftoverAge).count();
    };
}

void PortableInstallation::removeLeftovers(const SweepPermission& maySweep) const {
    sweep(versionsFolder(), {QStringLiteral(".unpacking-*"), QStringLiteral(".download-*")}, maySweep);
    sweep(root_, {QStringLiteral(".current-*")}, maySweep);
}

std::optional<PortableInstallation> PortableInstallation::containing(const QString& executablePath) {
    const QString program = QFileInfo(executablePath).canonicalFilePath();
    if (program.isEmpty()) {
        return std::nullopt;
    }
    const QDir bin = QFileInfo(program).dir();
    QDir version = bin;
    if (bin.dirName() != QLatin1String("bin") || !version.cdUp()) {
        return std::nullopt;
    }
    QDir versions = version;
    if (!versions.cdUp() || versions.dirName() != QLatin1String("versions")) {
        return std::nullopt;
    }
    QDir root = versions;
    if (!root.cdUp()) {
        return std::nullopt;
    }
    PortableInstallation installation(root.path());
    if (!QFileInfo(installation.currentLink()).isSymLink() || !writable(root.path()) ||
        !writable(versions.path())) {
        return std::nullopt;
    }
    return installation;
}

QString PortableInstallation::versionsFolder() const {
    return root_ + QStringLiteral("/versions");
}

QString PortableInstallation::currentLink() const {
    return root_ + QStringLiteral("/current");
}

QString PortableInstallation::folderFor(const QString& version) const {
    static const QRegularExpression folderName(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._+-]{0,63}$"));
    if (!folderName.match(version).hasMatch()) {
        throw UpdateError(tr("The update's version \"%1\" cannot name a folder.").arg(version));
    }
    return versionsFolder() + QLatin1Char('/') + version;
}

QString PortableInstallation::currentProgram(const QString& programName) const {
    return currentLink() + QStringLiteral("/bin/") + programName;
}

QString PortableInstallation::unpackVersion(const QString& version, const QString& archivePath,
                                            const QString& programName, const QString& runningVersion) const {
    const QString folder = folderFor(version);
    if (QFileInfo(currentLink()).canonicalFilePath() == QFileInfo(folder).canonicalFilePath()) {
        throw UpdateError(tr("Kelvane %1 is already installed.").arg(version));
    }
    QTemporaryDir staging(versionsFolder() + QStringLiteral("/.unpacking-XXXXXX"));
    if (!staging.isValid()) {
        throw UpdateError(tr("The update could not be unpacked: %1").arg(staging.errorString()));
    }
    unpackArchive(archivePath, staging.path());
    if (!QFileInfo(staging.path() + QStringLiteral("/bin/") + programName).isExecutable()) {
        throw UpdateError(tr("The update archive does not hold the Kelvane application."));
    }
    checkSignedVersion(staging.path(), version, runningVersion);
    // The staging folder is private while it fills; the installed version is readable like the old one.
    QFile::setPermissions(staging.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                              QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                              QFile::ExeOther);
    flushTree(staging.path());
    if (!removeEntry(folder)) {
        throw UpdateError(tr("An unfinished copy of Kelvane %1 could not be removed.").arg(version));
    }
    if (std::rename(QFile::encodeName(staging.path()).constData(), QFile::encodeName(folder).constData()) !=
        0) {
        throw UpdateError(tr("The update could not be unpacked: %1").arg(systemError(errno)));
    }
    staging.setAutoRemove(false);
    flush(versionsFolder());
    return folder;
}

void PortableInstallation::switchCurrentTo(const QString& versionFolder) const {
    const QString newName = QFileInfo(versionFolder).fileName();
    const QString previousName = QFileInfo(linkTarget(currentLink())).fileName();
    const QString target = QStringLiteral("versions/") + newName;
    const QString temporary =
        root_ + QStringLiteral("/.current-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QByteArray temporaryName = QFile::encodeName(temporary);
    if (::symlink(QFile::encodeName(target).constData(), temporaryName.constData()) != 0) {
        throw UpdateError(tr("The new version could not be made current: %1").arg(systemError(errno)));
    }
    if (std::rename(temporaryName.constData(), QFile::encodeName(currentLink()).constData()) != 0) {
        const int error = errno;
        ::unlink(temporaryName.constData());
        throw UpdateError(tr("The new version could not be made current: %1").arg(systemError(error)));
    }
    flush(root_);
    // Only the new version and the one to go back to by hand are kept; staging folders and downloads
    // (hidden names) are the leftovers' sweep's.
    const QStringList versions =
        QDir(versionsFolder()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : versions) {
        if (name != newName && name != previousName) {
            removeEntry(versionsFolder() + QLatin1Char('/') + name);
        }
    }
}

} // namespace kelvane
