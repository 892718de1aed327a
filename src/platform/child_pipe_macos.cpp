#include "platform/child_pipe.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace kelvane {

// macOS has no pipe2 (pipe(2), fcntl(2) F_SETFD/FD_CLOEXEC); the caller holds the spawn lock in between.
// Its pipes are sized by the kernel as they fill, so there is nothing to ask for.
bool openChildOutputPipe(int ends[2]) {
    if (::pipe(ends) != 0) {
        return false;
    }
    if (::fcntl(ends[0], F_SETFD, FD_CLOEXEC) != 0 || ::fcntl(ends[1], F_SETFD, FD_CLOEXEC) != 0) {
        const int error = errno;
        ::close(ends[0]);
        ::close(ends[1]);
        errno = error;
        return false;
    }
    return true;
}

} // namespace kelvane
