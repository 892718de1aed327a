#include "app/companion_controller.h"
#include "app/refresh_decision.h"

namespace kelvane {

QCoro::Task<> CompanionController::refresh() {
    setStatus(CompanionStatus::checking);

    const std::optional<InstalledLaunchAgentDefinition> definition = agent_.installedDefinition();
    setInstalled(companionOwnsLaunchAgent(layout(), definition));
    if (installed_) {
        const std::optional<QString> installedVersion = installedServiceVersion(definition);
        setServiceNeedsUpdate(!installedVersion || *installedVersion != currentVersion());
    } else {
        setServiceNeedsUpdate(false);
    }
    loadFolderSummaries();

    setTailscaleSnapshot(tailscale_.inspect(platform_.words));
    const bool connected = tailscaleSnapshot_.state == TailscaleConnectionState::connected;
    setTailscaleServeReady(connected && installed_ && tailscale_.serveIsConfigured(config_.port()));

    std::optional<StatusDecision> decision = decideWithoutLaunchd(
        RefreshFindings{
            .presentation = presentationState(),
            .launchAgentEntryExists = agent_.definitionEntryExists(),
        },
        platform_.words);
    if (!decision) {
        decision = decideFromLaunchd(agent_.queryLaunchd(), tailscaleServeReady_, platform_.words, audience_);
    }
    setStatus(decision->status);
    setSummary(std::move(decision->summary));
    setDetail(std::move(decision->detail));
    co_return;
}

void CompanionController::loadFolderSummaries() {
    FolderSummaries summaries = config_.folderSummaries();
    setMediaFolderSummary(std::move(summaries.media));
    setCookingFolderSummary(std::move(summaries.cooking));
}

} // namespace kelvane
