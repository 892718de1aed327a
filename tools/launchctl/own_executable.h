#pragma once

#include <string>

namespace kelvane::launchctl {

// The absolute path of this launchctl program, or empty when the system does not tell.
std::string ownExecutable();

} // namespace kelvane::launchctl
