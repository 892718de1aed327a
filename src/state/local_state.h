#pragma once

#include "platform/platform.h"
#include "service/companion_layout.h"

#include <QString>
#include <optional>

namespace kelvane {

// Makes sure every folder and file the agent needs exists before it is installed or a folder choice is
// saved: the data, cache, logs and LaunchAgents folders; the configuration (an older installation's, or
// the defaults, owner read/write only; an existing one is left alone); the two configuration repairs;
// and the older installation's Keep state where the application's own holds no work. Any failure stops
// the pass and is thrown unchanged; what was done before it stays done.
void prepareLocalState(const CompanionLayout& layout, const WebOrigins& origins,
                       const std::optional<QString>& computerName);

} // namespace kelvane
