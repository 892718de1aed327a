#pragma once

#include "files.h"

#include <string>

namespace kelvane::launchctl {

// A job is loaded exactly while some process holds the lock on its lock file. The lock belongs to the open
// file description, so it passes from bootstrap to the supervisor through fork and exec, and the kernel
// drops it when the supervisor ends in any way.
FileDescriptor openLockFile(const std::string& path, bool create);

// Takes the lock; false when another open file description holds it.
bool takeLock(int fd);

// Takes the lock, waiting for as long as another open file description holds it; false on error.
bool waitForLock(int fd);

// Asks without taking the lock, so that looking never disturbs a bootstrap running at the same time.
bool lockHeldElsewhere(int fd);

} // namespace kelvane::launchctl
