#include "updates/portable_installation.h"

#include "updates/archive_unpacker.h"
#include "updates/update_error.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace kelvane {

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("PortableInstallation", text);
}

bool writable(const QString& folder) {
    return ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0;
}

} // namespace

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
                                            const QString& programName) const {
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
    // The staging folder is private while it fills; the installed version is readable like the old one.
    QFile::setPermissions(staging.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                              QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                              QFile::ExeOther);
    if (QFileInfo::exists(folder) && !QDir(folder).removeRecursively()) {
        throw UpdateError(tr("An unfinished copy of Kelvane %1 could not be removed.").arg(version));
    }
    if (std::rename(QFile::encodeName(staging.path()).constData(), QFile::encodeName(folder).constData()) !=
        0) {
        throw UpdateError(
            tr("The update could not be unpacked: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    }
    staging.setAutoRemove(false);
    return folder;
}

void PortableInstallation::switchCurrentTo(const QString& versionFolder) const {
    const QString target = QStringLiteral("versions/") + QFileInfo(versionFolder).fileName();
    const QString temporary =
        root_ + QStringLiteral("/.current-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QByteArray temporaryName = QFile::encodeName(temporary);
    if (::symlink(QFile::encodeName(target).constData(), temporaryName.constData()) != 0) {
        throw UpdateError(tr("The new version could not be made current: %1")
                              .arg(QString::fromLocal8Bit(std::strerror(errno))));
    }
    if (std::rename(temporaryName.constData(), QFile::encodeName(currentLink()).constData()) != 0) {
        const int error = errno;
        ::unlink(temporaryName.constData());
        throw UpdateError(tr("The new version could not be made current: %1")
                              .arg(QString::fromLocal8Bit(std::strerror(error))));
    }
}

} // namespace kelvane
