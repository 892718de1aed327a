#pragma once

#include <sys/types.h>

namespace kelvane {

// A descriptor that poll() reports readable once the child `pid` has exited, before it is reaped, so the
// wait for it can share one poll() with its pipes and a deadline. -1 with errno set when it cannot be
// opened. The caller closes it.
int openChildExitWatch(pid_t pid);

} // namespace kelvane
