#include "app/refresh_decision.h"

#include <QCoreApplication>

namespace kelvane {

std::optional<StatusDecision> decideWithoutLaunchd(const RefreshFindings& findings) {
    const PresentationState& state = findings.presentation;
    if (state.tailscaleSnapshot.state != TailscaleConnectionState::connected) {
        return StatusDecision{CompanionStatus::needsTailscale, tailscaleSummary(state),
                              tailscaleDetail(state)};
    }
    if (!state.installed) {
        // A definition that is not ours belongs to the agent that used to run from the code repository.
        return StatusDecision{
            CompanionStatus::needsInstall,
            findings.launchAgentEntryExists
                ? QCoreApplication::translate("CompanionController",
                                              "Move this Mac from the repo to the companion.")
                : QCoreApplication::translate("CompanionController",
                                              "Install the companion once on this Mac."),
            QCoreApplication::translate(
                "CompanionController",
                "Install & Start preserves existing folder choices and Keep state, then makes the code "
                "repository unnecessary."),
        };
    }
    if (state.serviceNeedsUpdate) {
        return StatusDecision{
            CompanionStatus::needsUpdate,
            QCoreApplication::translate("CompanionController",
                                        "The new app is installed. Finish the update."),
            QCoreApplication::translate(
                "CompanionController",
                "Restart the background companion when you are ready. Private settings and completed Keep "
                "history stay in Application Support."),
        };
    }
    return std::nullopt;
}

StatusDecision decideFromLaunchd(const LaunchdReport& report, bool tailscaleServeReady) {
    if (report.running && tailscaleServeReady) {
        return StatusDecision{
            CompanionStatus::running,
            QCoreApplication::translate("CompanionController", "This Mac is ready for your gallery."),
            QCoreApplication::translate(
                "CompanionController",
                "The background companion is running. Other devices on your Tailscale network can discover "
                "it automatically."),
        };
    }
    return StatusDecision{
        CompanionStatus::stopped,
        QCoreApplication::translate("CompanionController", "The companion needs to be restarted."),
        report.error.isEmpty()
            ? QCoreApplication::translate("CompanionController",
                                          "Use Repair & Restart to restore the background service.")
            : report.error,
    };
}

} // namespace kelvane
