/*
 * Adapts the POSIX atomic writer to Qt strings. Paths are encoded to the file system's bytes going
 * in and decoded coming back out, and a reported failure becomes a translated PlatformError
 * carrying the writer's reason.
 */
#include "platform/file_writing.h"

#include "platform/errors.h"
#include "posix/checked_file_writer.h"

#include <QCoreApplication>
#include <QFile>
#include <string_view>

namespace kelvane {

void writeWholeFile(const QString& path, const QByteArray& bytes, mode_t permissions,
                    const std::function<void(const QString& temporary)>& beforeReplacing) {
    FileWriteOptions options{.permissions = permissions, .beforeReplacing = {}};
    if (beforeReplacing) {
        // The adapter holds the caller's callback by reference, so it may only be called while
        // writeWholeFile is still running. It decodes the temporary's encoded path back into a
        // QString.
        options.beforeReplacing = [&beforeReplacing](const std::string& temporary) {
            beforeReplacing(QFile::decodeName(temporary.c_str()));
        };
    }
    const std::optional<FileWriteFailure> failure =
        writeFileAtomically(QFile::encodeName(path).toStdString(),
                            std::string_view(bytes.constData(), std::size_t(bytes.size())), options);
    if (failure) {
        throw PlatformError(
            QCoreApplication::translate("FileWriting", "The file “%1” could not be written: %2.")
                .arg(path, QString::fromLocal8Bit(failure->reason())));
    }
}

QString wholeFileTemporaryPrefix(const QString& path) {
    // Goes through the same encode and decode steps as writeWholeFile, so the prefix matches the
    // temporaries that writeWholeFile actually creates.
    return QFile::decodeName(temporaryPrefixFor(QFile::encodeName(path).toStdString()).c_str());
}

} // namespace kelvane
