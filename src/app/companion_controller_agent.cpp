#include "app/companion_controller.h"
#include "service/launch_agent_definition.h"
#include "service/launch_agent_installer.h"
#include "service/launch_agent_reader.h"

namespace kelvane {

EnvironmentOverrides CompanionController::runtimeEnvironment(const std::optional<QString>& appVersion) const {
    return kelvane::runtimeEnvironment(layout_, platform_.systemPaths.tailscaleCandidates,
                                       appVersion.value_or(currentVersion()));
}

void CompanionController::installLaunchAgent(const std::optional<QString>& nodeFile,
                                             const std::optional<QString>& agentFile,
                                             const std::optional<QString>& appVersion) {
    LaunchAgentInstaller(layout_, platform_.systemPaths, currentVersion())
        .install(nodeFile, agentFile, appVersion);
    setInstalled(true);
}

bool CompanionController::companionOwnsLaunchAgent() const {
    return kelvane::companionOwnsLaunchAgent(layout_);
}

std::optional<QString> CompanionController::installedServiceVersion() const {
    return kelvane::installedServiceVersion(layout_);
}

int CompanionController::currentPort() const {
    return kelvane::currentPort(layout_);
}

} // namespace kelvane
