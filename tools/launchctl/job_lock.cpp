/*
 * Implements the lock-file rule with open-file-description locks over the whole file, so the lock
 * follows the open description rather than the process.
 */
#include "job_lock.h"

#include <cerrno>
#include <fcntl.h>

namespace kelvane::launchctl {

namespace {

// Start 0 from SEEK_SET with length 0 covers the whole file, however far it grows.
struct flock wholeFile(short type) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = 0;
    range.l_len = 0;
    return range;
}

} // namespace

FileDescriptor openLockFile(const std::string& path, bool create) {
    const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0);
    return FileDescriptor(::open(path.c_str(), flags, 0600));
}

bool takeLock(int fd) {
    struct flock range = wholeFile(F_WRLCK);
    return ::fcntl(fd, F_OFD_SETLK, &range) == 0;
}

bool waitForLock(int fd) {
    struct flock range = wholeFile(F_WRLCK);
    while (::fcntl(fd, F_OFD_SETLKW, &range) != 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

// On success, F_OFD_GETLK sets l_type to F_UNLCK when the lock could be taken; a failed query
// counts as not held.
bool lockHeldElsewhere(int fd) {
    struct flock range = wholeFile(F_WRLCK);
    if (::fcntl(fd, F_OFD_GETLK, &range) != 0) {
        return false;
    }
    return range.l_type != F_UNLCK;
}

} // namespace kelvane::launchctl
