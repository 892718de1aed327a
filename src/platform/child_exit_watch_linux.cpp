#include "platform/child_exit_watch.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace kelvane {

int openChildExitWatch(pid_t pid) {
    // glibc 2.36's <sys/pidfd.h> declares pidfd_open without C linkage, so C++ cannot link against it.
    return int(::syscall(SYS_pidfd_open, pid, 0));
}

} // namespace kelvane
