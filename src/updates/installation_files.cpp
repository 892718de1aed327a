/*
 * Makes an installation's files and folders durable, and removes entries without following
 * symbolic links, using POSIX calls so that O_NOFOLLOW and lstat can refuse links. flushTreeToDisk
 * calls flushToDisk on each regular file and folder and then on the root; failures throw
 * UpdateError through notFlushed.
 */
#include "updates/installation_files.h"

#include "updates/update_error.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvane {

namespace {

struct InstallationFiles {
    Q_DECLARE_TR_FUNCTIONS(InstallationFiles)
};

[[noreturn]] void notFlushed(const QString& path, int error) {
    throw UpdateError(InstallationFiles::tr("The update could not be saved to disk (%1): %2")
                          .arg(path, QString::fromLocal8Bit(std::strerror(error))));
}

} // namespace

void flushToDisk(const QString& path) {
    // O_NOFOLLOW makes open fail on a symbolic link instead of flushing through it; a read-only
    // descriptor is enough for fsync, on folders too.
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) {
        notFlushed(path, errno);
    }
    const int result = ::fsync(descriptor);
    // errno is saved before close, which may overwrite it.
    const int error = errno;
    ::close(descriptor);
    if (result != 0) {
        notFlushed(path, error);
    }
}

void flushTreeToDisk(const QString& root) {
    QDirIterator entries(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString path = entries.next();
        struct stat status {};
        // lstat judges the entry itself: links and special files are skipped, and an entry that
        // cannot be stat'ed is skipped without an error.
        if (::lstat(QFile::encodeName(path).constData(), &status) == 0 &&
            (S_ISREG(status.st_mode) || S_ISDIR(status.st_mode))) {
            flushToDisk(path);
        }
    }
    // The root goes last, after everything below it.
    flushToDisk(root);
}

bool removeWithoutFollowing(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat status {};
    if (::lstat(name.constData(), &status) != 0) {
        // Nothing at path counts as removed; any other lstat failure gives false.
        return errno == ENOENT;
    }
    if (S_ISDIR(status.st_mode)) {
        return QDir(path).removeRecursively();
    }
    // Anything that is not a folder is unlinked, which removes a link itself rather than what it
    // names.
    return ::unlink(name.constData()) == 0;
}

} // namespace kelvane
