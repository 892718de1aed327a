#pragma once

#include "service/companion_layout.h"
#include "service/property_list.h"

#include <QString>
#include <optional>

namespace kelvane {

// Read-only questions about the installed companion, answered afresh from disk. None of them fails:
// a missing, damaged or foreign file gives the negative or default answer.

// The installed definition (XML or binary) when it is a dictionary; null when it is missing, too large,
// damaged or of another type.
PropertyList readLaunchAgentDefinition(const CompanionLayout& layout);

// True when the configuration file exists and the launch agent definition (XML or binary) runs a script
// ending in "/agent/server.mjs" for this user's data folder.
bool companionOwnsLaunchAgent(const CompanionLayout& layout);

// KELVANE_APP_VERSION of the installed definition, unchanged; ownership is not checked.
std::optional<QString> installedServiceVersion(const CompanionLayout& layout);

// The integral "port" of the configuration file, or defaultAgentPort. Values outside the range of int
// count as unreadable.
int currentPort(const CompanionLayout& layout);

} // namespace kelvane
