#include "platform/child_exit_watch.h"
#include "platform/child_pipe.h"

#include <cerrno>
#include <signal.h>
#include <sys/event.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kelvane {

namespace {

// True when `pid` has exited and waits to be reaped; it is left as it is.
bool exitedUnreaped(pid_t pid) {
    siginfo_t info{};
    return ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// A descriptor that polls readable at once: a pipe whose writing end is already closed.
int endedPipe() {
    int ends[2];
    if (!openChildOutputPipe(ends)) {
        return -1;
    }
    ::close(ends[1]);
    return ends[0];
}

} // namespace

// kqueue(2) and kevent(2) with EVFILT_PROC and NOTE_EXIT; a kqueue descriptor polls readable once one of
// its events is pending, here the child's exit.
int openChildExitWatch(pid_t pid) {
    const int queue = ::kqueue();
    if (queue < 0) {
        return -1;
    }
    struct kevent exitEvent {};
    EV_SET(&exitEvent, pid, EVFILT_PROC, EV_ADD | EV_ONESHOT, NOTE_EXIT, 0, nullptr);
    if (::kevent(queue, &exitEvent, 1, nullptr, 0, nullptr) == 0) {
        return queue;
    }
    const int error = errno;
    ::close(queue);
    // A child that exited before the watch was set is no process kqueue can watch any more (ESRCH); its
    // exit is already there to be read.
    if (error == ESRCH && exitedUnreaped(pid)) {
        return endedPipe();
    }
    errno = error;
    return -1;
}

} // namespace kelvane
