#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <sys/types.h>

namespace kelvane {

// Replaces the file at `path` with `bytes`, whole or not at all, through the one checked writer
// (posix/checked_file_writer.h), with exactly `permissions`. `beforeReplacing`, when given, is called with
// the complete temporary's path before it is renamed into place. Throws PlatformError "The file “…” could
// not be written: <the platform's reason>."; whatever was at `path` is then untouched.
void writeWholeFile(const QString& path, const QByteArray& bytes, mode_t permissions = 0600,
                    const std::function<void(const QString& temporary)>& beforeReplacing = {});

// The name every temporary of writeWholeFile for `path` starts with, in the same folder.
QString wholeFileTemporaryPrefix(const QString& path);

} // namespace kelvane
