#include "processes.h"

#include "files.h"

#include <cerrno>
#include <signal.h>
#include <string>

namespace kelvane::launchctl {

bool processIsAlive(pid_t pid) {
    if (pid <= 0 || (::kill(pid, 0) != 0 && errno != EPERM)) {
        return false;
    }
    // The state letter follows the command name, which is in parentheses and may itself hold ")".
    const std::optional<std::string> stat = readSmallFile("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) {
        return true;
    }
    const std::size_t close = stat->rfind(')');
    if (close == std::string::npos || close + 2 >= stat->size()) {
        return true;
    }
    const char state = (*stat)[close + 2];
    return state != 'Z' && state != 'X';
}

} // namespace kelvane::launchctl
