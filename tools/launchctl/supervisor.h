#pragma once

#include <string>

namespace kelvane::launchctl {

// The hidden subcommand with which bootstrap starts a job's supervisor.
inline constexpr const char* supervisorCommand = "__supervise";
// Descriptors the supervisor inherits: the job's lock, and the pipe on which bootstrap waits for one byte
// that says the job is loaded (and, when it starts at load, started).
inline constexpr int supervisorLockFd = 3;
inline constexpr int supervisorReadyFd = 4;

// Keeps one job as launchd would until bootout sends SIGTERM: starts it, restarts it as KeepAlive says but
// never sooner than ThrottleInterval after the previous start, and stops its process group (SIGTERM, then
// SIGKILL after ExitTimeOut) before ending. Returns the process's exit status.
int runSupervisor(const std::string& label, const std::string& definitionPath);

} // namespace kelvane::launchctl
