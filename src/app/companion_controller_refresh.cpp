/*
 * Works out the companion's status from what is installed, configured and running, then publishes
 * it. Status is set to checking first. Installation, update need, folder summaries, the Tailscale
 * snapshot and Serve readiness are published next, because the later decisions read them back. The
 * decision is then taken in order: configuration damage first, then checks that need no launchd,
 * then the launchd query. The first decision found is used.
 */
#include "app/companion_controller.h"
#include "app/refresh_decision.h"

namespace kelvane {

QCoro::Task<> CompanionController::refresh() {
    setStatus(CompanionStatus::checking);

    const std::optional<InstalledLaunchAgentDefinition> definition = agent_.installedDefinition();
    setInstalled(companionOwnsLaunchAgent(layout(), definition));
    if (installed_) {
        const std::optional<QString> installedVersion = installedServiceVersion(definition);
        // An update is needed when the version is unreadable or differs: installed "1.2" against
        // current "1.3" gives true.
        setServiceNeedsUpdate(!installedVersion || *installedVersion != currentVersion());
    } else {
        // With nothing installed there is no agent to update.
        setServiceNeedsUpdate(false);
    }
    loadFolderSummaries();

    setTailscaleSnapshot(tailscale_.inspect(platform_.words));
    const bool connected = tailscaleSnapshot_.state == TailscaleConnectionState::connected;
    // Serve counts as ready only with Tailscale connected, the companion installed and Serve
    // configured for the configured port.
    setTailscaleServeReady(connected && installed_ && tailscale_.serveIsConfigured(config_.port()));

    std::optional<StatusDecision> decision = configurationDamageDecision();
    if (!decision) {
        decision = decideWithoutLaunchd(
            RefreshFindings{
                .presentation = presentationState(),
                .launchAgentEntryExists = agent_.definitionEntryExists(),
            },
            platform_.words);
    }
    if (!decision) {
        // The launchd query runs only when neither earlier check produced a decision.
        decision = decideFromLaunchd(agent_.queryLaunchd(), tailscaleServeReady_, platform_.words, audience_);
    }
    setStatus(decision->status);
    setSummary(std::move(decision->summary));
    setDetail(std::move(decision->detail));
    // Nothing here suspends; co_return only makes the routine a task.
    co_return;
}

std::optional<StatusDecision> CompanionController::configurationDamageDecision() const {
    const std::optional<QString> damage = config_.damage();
    if (!damage) {
        return std::nullopt;
    }
    // The agent reads the same file, so nothing runs until it can be read again.
    return StatusDecision{
        CompanionStatus::stopped,
        tr("Kelvane cannot read its configuration."),
        (audience_ == Audience::terminal
             ? tr("%1 Fix the file, or move it away and run `kelvane-cli start`: Kelvane then writes a fresh "
                  "one.")
             : tr("%1 Fix the file, or move it away and choose Repair & Restart: Kelvane then writes a fresh "
                  "one."))
            .arg(*damage),
    };
}

void CompanionController::loadFolderSummaries() {
    FolderSummaries summaries = config_.folderSummaries();
    setMediaFolderSummary(std::move(summaries.media));
    setCookingFolderSummary(std::move(summaries.cooking));
}

} // namespace kelvane
