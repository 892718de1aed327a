#pragma once

#include <string>
#include <vector>

namespace kelvane::launchctl {

// launchctl's exit statuses for the answers the application looks at.
inline constexpr int usageStatus = 64;

// Each takes the arguments after its subcommand name, prints what launchctl prints and returns its status.
int bootstrap(const std::vector<std::string>& arguments);
int bootout(const std::vector<std::string>& arguments);
int enable(const std::vector<std::string>& arguments);
int print(const std::vector<std::string>& arguments);

// Ours, not launchd's: what the login entry runs. Bootstraps every definition in the given folder (by
// default the LaunchAgents folder) whose job is not loaded yet, and leaves the login entry as it is.
int loadLoginAgents(const std::vector<std::string>& arguments);

} // namespace kelvane::launchctl
