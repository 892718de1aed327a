#include "app/companion_controller.h"
#include "app/refresh_decision.h"
#include "service/launch_agent_reader.h"
#include "service/process_runner.h"
#include "state/gallery_config.h"
#include "tailscale/tailscale_integration.h"

#include <QFile>
#include <sys/stat.h>

namespace kelvane {

namespace {

// Any entry counts, a link whose target is gone included: it is still someone's launch agent definition.
bool entryExists(const QString& path) {
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

} // namespace

QCoro::Task<> CompanionController::refresh() {
    setStatus(CompanionStatus::checking);

    const std::optional<InstalledLaunchAgentDefinition> definition = readInstalledLaunchAgent(layout_);
    setInstalled(companionOwnsLaunchAgent(layout_, definition));
    if (installed_) {
        const std::optional<QString> installedVersion = installedServiceVersion(definition);
        setServiceNeedsUpdate(!installedVersion || *installedVersion != currentVersion());
    } else {
        setServiceNeedsUpdate(false);
    }
    loadFolderSummaries();

    const QStringList& tailscaleCandidates = platform_.systemPaths.tailscaleCandidates;
    setTailscaleSnapshot(TailscaleIntegration::inspect(tailscaleCandidates, timeLimits_.tailscaleStatus));
    const bool connected = tailscaleSnapshot_.state == TailscaleConnectionState::connected;
    setTailscaleServeReady(connected && installed_ &&
                           TailscaleIntegration::serveIsConfigured(currentPort(layout_), tailscaleCandidates,
                                                                   timeLimits_.tailscaleStatus));

    std::optional<StatusDecision> decision = decideWithoutLaunchd(RefreshFindings{
        .presentation = presentationState(),
        .launchAgentEntryExists = entryExists(layout_.launchAgentFile()),
    });
    if (!decision) {
        decision = decideFromLaunchd(queryLaunchd(), tailscaleServeReady_);
    }
    setStatus(decision->status);
    setSummary(std::move(decision->summary));
    setDetail(std::move(decision->detail));
    co_return;
}

LaunchdReport CompanionController::queryLaunchd() const {
    ProcessResult report =
        runChildProcess(platform_.systemPaths.launchctl, {QStringLiteral("print"), layout_.serviceTarget()},
                        launchctlLimit(timeLimits_.launchctl.command));
    return LaunchdReport{
        .running = report.status == 0 && report.output.contains("state = running"),
        .error = std::move(report.error),
    };
}

void CompanionController::loadFolderSummaries() {
    FolderSummaries summaries = readFolderSummaries(layout_.configFile());
    setMediaFolderSummary(std::move(summaries.media));
    setCookingFolderSummary(std::move(summaries.cooking));
}

} // namespace kelvane
