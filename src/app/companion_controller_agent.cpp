/*
 * Ties the controller's layout and platform paths to the launch-agent helpers. Installing is
 * asynchronous and marks the companion installed only if the controller still exists afterwards.
 * The other calls read ownership, version and port straight from the layout.
 */
#include "app/companion_controller.h"
#include "service/launch_agent_definition.h"
#include "service/launch_agent_installer.h"
#include "service/launch_agent_reader.h"

#include <QPointer>

namespace kelvane {

EnvironmentOverrides CompanionController::runtimeEnvironment(const std::optional<QString>& appVersion) const {
    // With no version given, the agent's environment carries the application's own version.
    return kelvane::runtimeEnvironment(layout_, platform_.systemPaths.tailscaleCandidates,
                                       appVersion.value_or(currentVersion()));
}

QCoro::Task<> CompanionController::installLaunchAgent(std::optional<QString> nodeFile,
                                                      std::optional<QString> agentFile,
                                                      std::optional<QString> appVersion) {
    // The controller can be destroyed while the install is suspended; the guarded pointer is then
    // null, so nothing is written to a dead object.
    const QPointer<CompanionController> self(this);
    co_await LaunchAgentInstaller(layout_, platform_.systemPaths, currentVersion())
        .install(std::move(nodeFile), std::move(agentFile), std::move(appVersion));
    if (self) {
        setInstalled(true);
    }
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
