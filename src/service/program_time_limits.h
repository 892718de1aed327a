#pragma once

#include "platform/child_process.h"

#include <chrono>

namespace kelvane {

// How long the companion's own programs may run. The limits are generous: they stop a program that hangs,
// never one that is merely slow.

// launchctl answers at once, except "bootout": it returns only once the job's process has exited, and
// launchd waits up to the job's ExitTimeOut (20 seconds unless the definition sets one) before it kills it.
inline constexpr std::chrono::seconds launchctlTimeLimit{15};
inline constexpr std::chrono::seconds launchctlBootoutTimeLimit{40};

struct LaunchctlTimeLimits {
    std::chrono::milliseconds command = launchctlTimeLimit;
    std::chrono::milliseconds bootout = launchctlBootoutTimeLimit;
};

// The open-gallery script starts the agent runtime, which hands the address to the desktop's opener.
inline constexpr std::chrono::seconds galleryOpenerTimeLimit{30};

// The limits with the sentences that report them: "launchctl did not answer within N seconds." and "The
// gallery opener did not answer within N seconds.".
TimeLimit launchctlLimit(std::chrono::milliseconds duration = launchctlTimeLimit);
TimeLimit galleryOpenerLimit(std::chrono::milliseconds duration = galleryOpenerTimeLimit);

} // namespace kelvane
