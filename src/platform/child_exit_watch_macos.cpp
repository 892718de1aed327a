#include "platform/child_exit_watch.h"

#include <sys/event.h>
#include <unistd.h>

namespace kelvane {

int openChildExitWatch(pid_t pid) {
    // A kqueue descriptor polls readable once one of its events is pending: here, the child's exit.
    const int queue = ::kqueue();
    if (queue < 0) {
        return -1;
    }
    struct kevent exitEvent {};
    EV_SET(&exitEvent, pid, EVFILT_PROC, EV_ADD | EV_ONESHOT, NOTE_EXIT, 0, nullptr);
    if (::kevent(queue, &exitEvent, 1, nullptr, 0, nullptr) < 0) {
        ::close(queue);
        return -1;
    }
    return queue;
}

} // namespace kelvane
