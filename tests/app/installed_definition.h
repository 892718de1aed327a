#pragma once

#include "support/temp_home.h"

#include <QString>
#include <optional>

namespace kelvane::testing {

// Writes a launch agent definition the way the application does, for an agent at fixed paths. `owned`
// points it at this home's data folder; otherwise at a folder of a developer's repository. `version` is
// its KELVANE_APP_VERSION, left out when absent.
void writeInstalledDefinition(const TempHome& home, bool owned, const std::optional<QString>& version);

} // namespace kelvane::testing
