/*
 * Resolves the running program's path from the /proc/self/exe link, returning an empty string when
 * that link cannot be read.
 */
#include "own_executable.h"

#include <climits>
#include <unistd.h>

namespace kelvane::launchctl {

std::string ownExecutable() {
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

} // namespace kelvane::launchctl
