/*
 * Writes a launch agent definition into the temporary home's LaunchAgents folder, built by the
 * application's own makeLaunchAgentDefinition and serializeLaunchAgentDefinition, with fixed node
 * and script paths.
 */
#include "installed_definition.h"

#include "service/companion_layout.h"
#include "service/launch_agent_definition.h"

namespace kelvane::testing {

void writeInstalledDefinition(const TempHome& home, bool owned, const std::optional<QString>& version) {
    const CompanionLayout layout(home.platform().bases, home.uid);
    EnvironmentOverrides environment{
        {QStringLiteral("KELVANE_DATA_DIR"),
         owned ? layout.dataDirectory() : home.path() + QStringLiteral("/repo/data")}};
    // Without a version, KELVANE_APP_VERSION is left out of the environment entirely rather than
    // written empty.
    if (version) {
        environment.insert(QStringLiteral("KELVANE_APP_VERSION"), *version);
    }
    home.writeFile(QStringLiteral("Library/LaunchAgents/com.fennmoor.kelvane-agent.plist"),
                   serializeLaunchAgentDefinition(makeLaunchAgentDefinition(
                       layout, QStringLiteral("/opt/runtime/bin/node"),
                       QStringLiteral("/opt/agent/server.mjs"), std::move(environment))));
}

} // namespace kelvane::testing
