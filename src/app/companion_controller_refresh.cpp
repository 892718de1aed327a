#include "app/companion_controller.h"
#include "tailscale/tailscale_integration.h"

#include <QFileInfo>

namespace kelvane {

QCoro::Task<> CompanionController::refresh() {
    setStatus(CompanionStatus::checking);
    setInstalled(companionOwnsLaunchAgent());

    bool needsUpdate = false;
    if (installed_) {
        const std::optional<QString> installedVersion = installedServiceVersion();
        needsUpdate = !installedVersion || *installedVersion != currentVersion();
    }
    setServiceNeedsUpdate(needsUpdate);
    loadFolderSummaries();

    const QStringList& tailscaleCandidates = platform_.systemPaths.tailscaleCandidates;
    setTailscaleSnapshot(TailscaleIntegration::inspect(tailscaleCandidates));
    const bool connected = tailscaleSnapshot_.state == TailscaleConnectionState::connected;
    setTailscaleServeReady(connected && installed_ &&
                           TailscaleIntegration::serveIsConfigured(currentPort(), tailscaleCandidates));

    QString nextSummary;
    QString nextDetail;
    CompanionStatus nextStatus = CompanionStatus::stopped;
    ProcessResult report;
    if (!connected) {
        nextStatus = CompanionStatus::needsTailscale;
        nextSummary = tailscaleSummary();
        nextDetail = tailscaleDetail();
    } else if (!installed_) {
        nextStatus = CompanionStatus::needsInstall;
        // A definition that is not ours belongs to the agent that used to run from the code repository.
        nextSummary = QFileInfo::exists(layout_.launchAgentFile())
                          ? tr("Move this Mac from the repo to the companion.")
                          : tr("Install the companion once on this Mac.");
        nextDetail =
            tr("Install & Start preserves existing folder choices and Keep state, then makes the code "
               "repository unnecessary.");
    } else if (serviceNeedsUpdate_) {
        nextStatus = CompanionStatus::needsUpdate;
        nextSummary = tr("The new app is installed. Finish the update.");
        nextDetail =
            tr("Restart the background companion when you are ready. Private settings and completed Keep "
               "history stay in Application Support.");
    } else if (launchdReportsRunning(report) && tailscaleServeReady_) {
        nextStatus = CompanionStatus::running;
        nextSummary = tr("This Mac is ready for your gallery.");
        nextDetail =
            tr("The background companion is running. Other devices on your Tailscale network can discover "
               "it automatically.");
    } else {
        nextSummary = tr("The companion needs to be restarted.");
        nextDetail = report.error.isEmpty() ? tr("Use Repair & Restart to restore the background service.")
                                            : report.error;
    }
    setStatus(nextStatus);
    setSummary(std::move(nextSummary));
    setDetail(std::move(nextDetail));
    co_return;
}

bool CompanionController::launchdReportsRunning(ProcessResult& report) const {
    report = run(platform_.systemPaths.launchctl, {QStringLiteral("print"), layout_.serviceTarget()},
                 launchctlLimit());
    return report.status == 0 && report.output.contains("state = running");
}

} // namespace kelvane
