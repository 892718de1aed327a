#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

namespace kelvane::launchctl {

// What the supervisor tells `print` and `bootout` about a loaded job.
struct JobState {
    pid_t supervisor = 0;
    std::string definitionPath; // the path given to bootstrap
    pid_t pid = 0;              // zero while the job's process is not running
    unsigned long runs = 0;
    std::optional<int> lastExitCode;
    std::optional<int> lastSignal; // set instead of an exit code when a signal ended the process
};

bool writeJobState(const std::string& path, const JobState& state);
// Nothing when the file is missing; unknown or damaged lines are skipped.
std::optional<JobState> readJobState(const std::string& path);

} // namespace kelvane::launchctl
