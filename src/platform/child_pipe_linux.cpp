#include "platform/child_pipe.h"

#include <fcntl.h>
#include <unistd.h>

namespace kelvane {

namespace {

// Unprivileged processes may ask for up to 1 MiB by default.
constexpr int pipeCapacity = 1024 * 1024;

} // namespace

bool openChildOutputPipe(int ends[2]) {
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return false;
    }
    // The kernel may refuse a larger pipe; the default size works too.
    ::fcntl(ends[0], F_SETPIPE_SZ, pipeCapacity);
    return true;
}

} // namespace kelvane
