#pragma once

#include "job_definition.h"

#include <sys/types.h>

namespace kelvane::launchctl {

// launchd's exit status for a job it could not start (EX_CONFIG).
inline constexpr int spawnFailedStatus = 78;

// Starts the job's program in its own process group, with a minimal environment plus the job's variables,
// in its working directory, its output appended to its log files. When the program cannot be started the
// child writes the reason to `messageFd` and exits with spawnFailedStatus. Returns the pid, or -1 when no
// process could be created at all.
pid_t spawnJob(const JobDefinition& job, int messageFd);

} // namespace kelvane::launchctl
