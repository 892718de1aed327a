#include "service/agent_service.h"

#include "platform/errors.h"
#include "platform/file_system.h"
#include "service/launch_agent_definition.h"
#include "service/launch_agent_installer.h"

#include <QCoreApplication>
#include <QFile>

namespace kelvane {

AgentService::AgentService(CompanionLayout layout, SystemPaths systemPaths, QString currentVersion,
                           PlatformWords words)
    : layout_(std::move(layout)), systemPaths_(std::move(systemPaths)),
      currentVersion_(std::move(currentVersion)), words_(words) {}

std::optional<InstalledLaunchAgentDefinition> AgentService::installedDefinition() const {
    return readInstalledLaunchAgent(layout_);
}

bool AgentService::definitionEntryExists() const {
    return entryExists(layout_.launchAgentFile());
}

LaunchdReport AgentService::queryLaunchd() const {
    ProcessResult report =
        runChildProcess(systemPaths_.launchctl, {QStringLiteral("print"), layout_.serviceTarget()},
                        launchctlLimit(timeLimits_.launchctl.command));
    return LaunchdReport{
        .running = report.status == 0 && report.output.contains("state = running"),
        .error = std::move(report.error),
    };
}

QCoro::Task<> AgentService::install(std::optional<QString> nodeFile, std::optional<QString> agentFile,
                                    std::optional<QString> appVersion) const {
    return LaunchAgentInstaller(layout_, systemPaths_, currentVersion_, pauseInEventLoop,
                                timeLimits_.launchctl, words_)
        .install(std::move(nodeFile), std::move(agentFile), std::move(appVersion));
}

QCoro::Task<> AgentService::waitHealthy(int port, QString expectedVersion,
                                        HealthAttemptObserver observer) const {
    return waitForAgentHealth(port, std::move(expectedVersion), healthSleeper_, std::move(observer));
}

void AgentService::prepareRollback() const {
    prepareAgentRollback(layout_, currentVersion_);
}

QCoro::Task<std::optional<QString>> AgentService::restoreRollback(AgentInstall install) const {
    return restoreRollbackAgent(layout_, std::move(install));
}

void AgentService::openGallery(const QString& address) const {
    const std::optional<QString> runtime = layout_.bundledNodeFile();
    const std::optional<QString> script = layout_.bundledOpenGalleryFile();
    if (!runtime || !script) {
        throw CompanionError(QCoreApplication::translate("PlatformWords", words_.runtimeMissing));
    }
    const ProcessResult result =
        runChildProcess(*runtime, {*script, address}, galleryOpenerLimit(timeLimits_.galleryOpener),
                        runtimeEnvironment(layout_, systemPaths_.tailscaleCandidates, currentVersion_));
    if (result.status != 0) {
        throw CompanionError(result.error.isEmpty() ? QCoreApplication::translate(
                                                          "AgentService", "The gallery could not be opened.")
                                                    : result.error);
    }
}

} // namespace kelvane
