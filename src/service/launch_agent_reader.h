#pragma once

#include "service/companion_layout.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

namespace kelvane {

// Read-only questions about the installed companion, answered afresh from disk. None of them fails:
// a missing, damaged or foreign file gives the negative or default answer.

// The installed launch agent definition, in the shape it is written with (LaunchAgentDefinition). Each
// entry is absent when it is missing or of another shape.
struct InstalledLaunchAgentDefinition {
    std::optional<QStringList> programArguments;                // an array made only of strings
    std::optional<QMap<QString, QString>> environmentVariables; // a dictionary of strings

    // The agent's data folder and the version it was installed for, from its environment.
    std::optional<QString> environmentValue(const QString& name) const;
};

// The definition at the launch agent path, XML or binary; absent when there is none, or it is damaged,
// too large or not a dictionary.
std::optional<InstalledLaunchAgentDefinition> readInstalledLaunchAgent(const CompanionLayout& layout);

// True when the configuration file exists and the definition runs a script ending in "/agent/server.mjs"
// for this user's data folder.
bool companionOwnsLaunchAgent(const CompanionLayout& layout,
                              const std::optional<InstalledLaunchAgentDefinition>& definition);

// KELVANE_APP_VERSION of the definition, unchanged; ownership is not checked.
std::optional<QString>
installedServiceVersion(const std::optional<InstalledLaunchAgentDefinition>& definition);

} // namespace kelvane
