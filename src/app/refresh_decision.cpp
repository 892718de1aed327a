/*
 * Turns what a refresh found into a status, a summary and a detail, with the rules in a fixed
 * order: Tailscale first, then installation, then version, and launchd last. decideWithoutLaunchd
 * returns nothing once the first rules pass, which tells the caller to ask launchd.
 * decideFromLaunchd then maps launchd's report to running or stopped.
 */
#include "app/refresh_decision.h"

#include <QCoreApplication>

namespace kelvane {

std::optional<StatusDecision> decideWithoutLaunchd(const RefreshFindings& findings,
                                                   const PlatformWords& words) {
    const PresentationState& state = findings.presentation;
    // Any Tailscale state other than connected wins over everything else, even a missing install.
    if (state.tailscaleSnapshot.state != TailscaleConnectionState::connected) {
        return StatusDecision{CompanionStatus::needsTailscale, tailscaleSummary(state),
                              tailscaleDetail(state)};
    }
    if (!state.installed) {
        // A definition that is not ours belongs to the agent that used to run from the code repository.
        return StatusDecision{
            CompanionStatus::needsInstall,
            findings.launchAgentEntryExists
                ? QCoreApplication::translate("PlatformWords", words.moveFromRepository)
                : QCoreApplication::translate("PlatformWords", words.installOnce),
            QCoreApplication::translate("PlatformWords", words.installPreserves),
        };
    }
    if (state.serviceNeedsUpdate) {
        return StatusDecision{
            CompanionStatus::needsUpdate,
            QCoreApplication::translate("CompanionController",
                                        "The new app is installed. Finish the update."),
            QCoreApplication::translate("PlatformWords", words.privateDataStays),
        };
    }
    return std::nullopt;
}

// Running needs both launchd's running flag and a ready Serve. A running agent that Serve does not
// reach is still reported as stopped, with launchd's error as the detail when there is one.
StatusDecision decideFromLaunchd(const LaunchdReport& report, bool tailscaleServeReady,
                                 const PlatformWords& words, Audience audience) {
    if (report.running && tailscaleServeReady) {
        return StatusDecision{
            CompanionStatus::running,
            QCoreApplication::translate("PlatformWords", words.readyForGallery),
            QCoreApplication::translate(
                "CompanionController",
                "The background companion is running. Other devices on your Tailscale network can discover "
                "it automatically."),
        };
    }
    if (!report.error.isEmpty()) {
        return StatusDecision{
            CompanionStatus::stopped,
            QCoreApplication::translate("CompanionController", "The companion needs to be restarted."),
            report.error,
        };
    }
    // With no error text, the detail names the restore step this audience has.
    return StatusDecision{
        CompanionStatus::stopped,
        QCoreApplication::translate("CompanionController", "The companion needs to be restarted."),
        audience == Audience::terminal
            ? QCoreApplication::translate("CompanionController",
                                          "Run `kelvane-cli start` to restore the background service.")
            : QCoreApplication::translate("CompanionController",
                                          "Use Repair & Restart to restore the background service."),
    };
}

} // namespace kelvane
