#pragma once

#include <chrono>
#include <sys/types.h>

namespace kelvane::testing {

// Whether any process of group `group` is still alive, waiting up to `patience` for processes that were
// just killed to finish exiting. Zombies count as gone: only their parent's wait is missing.
bool processGroupOutlives(pid_t group, std::chrono::milliseconds patience = std::chrono::seconds(5));

} // namespace kelvane::testing
