#pragma once

#include "state_folder.h"

#include <string>

namespace kelvane::launchctl {

// Starts the job's supervisor as a daemon of its own (new session, not a child of the caller, standard
// streams away from the caller's pipes) that inherits the lock held on `lockFd`. Returns once the supervisor
// has loaded the job, true, or has given up, false. A supervisor that has not loaded the job within 30
// seconds is killed, with any job it started, so that nothing holds the lock once the caller lets go of it.
bool launchSupervisor(int lockFd, const JobFiles& files, const std::string& label,
                      const std::string& definitionPath);

} // namespace kelvane::launchctl
