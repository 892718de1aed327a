#pragma once

#include <string>
#include <vector>

namespace kelvane::launchctl {

struct SystemctlResult {
    int status = -1; // -1 when it could not be run or did not exit normally
    std::string output;
};

// Runs `systemctl --user` with `arguments`, found on PATH, and collects its standard output; its standard
// error goes to /dev/null so that nothing it says reaches launchctl's callers.
SystemctlResult runUserSystemctl(const std::vector<std::string>& arguments);

// True when a systemd user manager answers and would load `unit` from `unitFile`: a manager whose
// configuration folder is another one (its own XDG_CONFIG_HOME or HOME) must not be the one enabling it.
bool userManagerLoadsFrom(const std::string& unit, const std::string& unitFile);

} // namespace kelvane::launchctl
