#pragma once

#include "service/companion_layout.h"
#include "service/launch_agent_reader.h"

#include <QStringList>

namespace kelvane {

// Folders where an older, developer-run agent may have left its state, in the order they are searched:
// two fixed places below the home folder, then the script folder and the data folder named by the
// installed launch agent `definition`. Locations that name the application's own data
// folder or an earlier location, once made absolute and cleaned, are left out; the rest are returned as
// built. Never fails: a missing or damaged definition only contributes nothing.
QStringList legacyStateDirectories(const CompanionLayout& layout,
                                   const std::optional<InstalledLaunchAgentDefinition>& definition);

} // namespace kelvane
