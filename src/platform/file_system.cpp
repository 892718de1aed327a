/*
 * Wraps std::filesystem and QFile for the shared file-system helpers. Qt paths are converted to
 * the file system's own encoding, error codes become sentences in the user's locale, and a failed
 * folder creation is raised as PlatformError.
 */
#include "platform/file_system.h"

#include "platform/errors.h"

#include <QCoreApplication>
#include <QFile>

namespace kelvane {

namespace fs = std::filesystem;

fs::path toPath(const QString& path) {
    return fs::path(QFile::encodeName(path).toStdString());
}

QString describe(const std::error_code& error) {
    return QString::fromLocal8Bit(error.message());
}

void createFolder(const QString& path) {
    std::error_code error;
    // The error_code overload reports failure through `error` instead of throwing
    // filesystem_error. An already existing folder leaves `error` clear, so it is not raised.
    fs::create_directories(toPath(path), error);
    if (error) {
        throw PlatformError(
            QCoreApplication::translate("FileSystem", "The folder “%1” could not be created: %2.")
                .arg(path, describe(error)));
    }
}

bool entryExists(const QString& path) {
    std::error_code error;
    // symlink_status does not follow the link, so a dangling link still counts as present. On
    // failure the returned status reads as absent and the error itself is dropped.
    return fs::exists(fs::symlink_status(toPath(path), error));
}

std::optional<QByteArray> readSmallFile(const QString& path) {
    constexpr qint64 maximumFileSize = 16 * 1024 * 1024;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > maximumFileSize) {
        return std::nullopt;
    }
    // Asks for one byte past the limit, so a file that grew after the size check above is still
    // caught and refused.
    QByteArray bytes = file.read(maximumFileSize + 1);
    if (bytes.size() > maximumFileSize || file.error() != QFileDevice::NoError) {
        return std::nullopt;
    }
    return bytes;
}

} // namespace kelvane
