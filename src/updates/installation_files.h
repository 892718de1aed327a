#pragma once

#include <QString>

namespace kelvane {

// File operations on a portable installation that must hold after a crash or power loss, and that never
// follow a link planted where a folder is expected. Each throws UpdateError naming the path and the
// platform's reason.

// The file or folder reaches the disk (fsync); a link is never opened through.
void flushToDisk(const QString& path);
// Every file and folder below root, and root itself, reaches the disk.
void flushTreeToDisk(const QString& root);

// Removes whatever is at path without following it: a folder with everything in it, a link as a link.
// True when nothing is left there.
bool removeWithoutFollowing(const QString& path);

} // namespace kelvane
