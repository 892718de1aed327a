#pragma once

#include <string>
#include <vector>

namespace kelvane::launchctl {

// Runs `systemctl --user` with `arguments`, found on PATH, with its standard streams on /dev/null so that
// nothing it says reaches launchctl's callers. Returns its exit status, or -1 when it could not be run or
// did not exit normally.
int runUserSystemctl(const std::vector<std::string>& arguments);

// True when a systemd user manager answers for this user.
bool userManagerAnswers();

} // namespace kelvane::launchctl
