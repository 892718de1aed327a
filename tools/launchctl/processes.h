#pragma once

#include <sys/types.h>

namespace kelvane::launchctl {

// True while the process exists and has not yet died; a zombie waiting to be reaped counts as dead.
bool processIsAlive(pid_t pid);

} // namespace kelvane::launchctl
