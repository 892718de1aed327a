/*
 * Finds and manages a portable installation laid out as <root>/versions/<version> with a
 * <root>/current link, switching that link in one step and clearing leftovers. containing walks up
 * from the executable's canonical path, checking each folder's name, then requires current to be a
 * link and root and versions to be writable. switchCurrentTo creates a link at a hidden temporary
 * name, renames it over current, flushes root and prunes old versions. removeLeftovers asks a
 * SweepPermission about each hidden staging name and removes it through removeWithoutFollowing.
 */
#include "updates/portable_installation.h"

#include "updates/installation_files.h"
#include "updates/update_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvane {

namespace {

bool writable(const QString& folder) {
    // Both write and search permission are required, the pair needed to create, rename or remove
    // entries inside folder.
    return ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0;
}

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// The version folder current names, as written in the link; empty when it names none.
QString linkTarget(const QString& link) {
    // readlink does not terminate its result, so the returned length builds the array; a failure
    // or an empty target gives an empty string.
    char target[4096] = {};
    const ssize_t length = ::readlink(QFile::encodeName(link).constData(), target, sizeof target - 1);
    return length <= 0 ? QString() : QFile::decodeName(QByteArray(target, length));
}

std::optional<QDateTime> lastChanged(const QString& path) {
    struct stat status {};
    // lstat reads the entry's own time, not a link target's; an entry that cannot be stat'ed is
    // never swept, and only whole seconds are kept.
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) {
        return std::nullopt;
    }
    return QDateTime::fromSecsSinceEpoch(status.st_mtim.tv_sec);
}

void sweep(const QString& folder, const QStringList& patterns, const SweepPermission& maySweep) {
    // The patterns start with a dot, so QDir::Hidden is needed for the * wildcards to match
    // anything.
    const QStringList names = QDir(folder).entryList(patterns, QDir::AllEntries | QDir::Hidden |
                                                                   QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const QString path = folder + QLatin1Char('/') + name;
        const std::optional<QDateTime> changed = lastChanged(path);
        if (changed && maySweep(path, *changed)) {
            // The result is ignored; whatever cannot be removed stays for a later sweep.
            removeWithoutFollowing(path);
        }
    }
}

} // namespace

SweepPermission sweepOnlyOldLeftovers() {
    // Example: with leftoverAge at 10 minutes, an entry changed 599 seconds ago is kept and one
    // changed 600 seconds ago is swept; a time in the future gives a negative difference and is
    // kept.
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
    // Canonicalising resolves current. Example: /opt/k/current/bin/kelvane becomes
    // /opt/k/versions/2.1/bin/kelvane; bin's parent is 2.1, whose parent is versions, whose parent
    // /opt/k is the root.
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
    // current must already be a symbolic link, since switchCurrentTo replaces it by renaming a new
    // link over it; creating and renaming inside root and versions needs write access to both.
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
    // The version becomes a path component, so it must start with a letter or digit and hold at
    // most 64 characters from letters, digits, '.', '_', '+' and '-'. Example: "2.4.1" passes;
    // "..", "../x" and ".hidden" fail.
    static const QRegularExpression folderName(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._+-]{0,63}$"));
    if (!folderName.match(version).hasMatch()) {
        throw UpdateError(tr("The update's version \"%1\" cannot name a folder.").arg(version));
    }
    return versionsFolder() + QLatin1Char('/') + version;
}

QString PortableInstallation::currentProgram(const QString& programName) const {
    // Goes through the current link, so it names whichever version current points to when the path
    // is used.
    return currentLink() + QStringLiteral("/bin/") + programName;
}

void PortableInstallation::switchCurrentTo(const QString& versionFolder) const {
    const QString newName = QFileInfo(versionFolder).fileName();
    // The previous version's name is read before the swap so that the pruning below keeps it.
    const QString previousName = QFileInfo(linkTarget(currentLink())).fileName();
    // The target is relative to root, so the link stays valid when the root folder is moved.
    const QString target = QStringLiteral("versions/") + newName;
    // A fresh UUID gives the temporary link a name of its own; rename then replaces current in a
    // single step, because rename over an existing name is atomic on POSIX.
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
    // Flushing root makes the rename durable before any old version is deleted.
    flushToDisk(root_);
    // Only the new version and the one to go back to by hand are kept; staging folders and downloads
    // (hidden names) are the leftovers' sweep's.
    const QStringList versions =
        QDir(versionsFolder()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : versions) {
        if (name != newName && name != previousName) {
            removeWithoutFollowing(versionsFolder() + QLatin1Char('/') + name);
        }
    }
}

} // namespace kelvane
