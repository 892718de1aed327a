#pragma once

#include <string>
#include <vector>

namespace kelvane::launchctl {

// The definition paths given to bootstrap for every job loaded in `stateFolder` whose supervisor has said
// so; a job still being loaded may be missing.
std::vector<std::string> loadedDefinitionPaths(const std::string& stateFolder);

} // namespace kelvane::launchctl
