#pragma once

#include "platform/file_system.h"

#include <QByteArray>
#include <QFileDevice>
#include <QString>
#include <functional>
#include <optional>

namespace kelvane {

// File-system steps of the local state preparation. Each throws PlatformError carrying the system's own
// description of the failure.

// Removes the file, link or whole folder tree at `path`.
void removeEntry(const QString& path);

// Copies the file or folder tree at `source` (a link there is followed) to `destination`, which must not
// exist, keeping permission bits and modification times; links inside a tree stay links. The copy is
// built under a hidden temporary name beside `destination` and renamed into place, so the agent never
// sees half of it and a failure leaves nothing behind. `permissions`, when given, replace the copied
// top-level permission bits before the copy appears.
void copyEntry(const QString& source, const QString& destination,
               std::optional<QFileDevice::Permissions> permissions = std::nullopt);

// Copies like copyEntry, removing whatever is at `destination` only once the copy is complete.
void replaceEntry(const QString& source, const QString& destination);

// Replaces the file at `path` with `contents` so that no other user can read them at any moment, and a
// reader sees either the old file or the whole new one: the bytes go to a temporary sibling created
// owner read/write only (exclusively, under a name only this function uses), are flushed to the disk and
// renamed over `path`. Temporaries left behind by a writer that was killed half way are removed first.
// `beforeReplacing`, when given, is called with the temporary's path once it is complete, still open
// and not yet renamed. Throws PlatformError naming the file and the system's reason; the old file then
// stays as it was.
void writePrivateFile(const QString& path, const QByteArray& contents,
                      const std::function<void(const QString& temporary)>& beforeReplacing = {});

// The name prefix of writePrivateFile's temporaries for `path`, within the same folder.
QString privateFileTemporaryPrefix(const QString& path);

} // namespace kelvane
