#include "service/launch_agent_installer.h"

#include "platform/errors.h"
#include "service/launch_agent_definition.h"
#include "service/process_runner.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <thread>
#include <utility>

namespace kelvane {

namespace {

QString incompleteRuntimeMessage() {
    return QCoreApplication::translate("LaunchAgentInstaller",
                                       "The bundled agent runtime is incomplete. Reinstall Kelvane for Mac.");
}

QString bootstrapFallbackMessage() {
    return QCoreApplication::translate("LaunchAgentInstaller",
                                       "The background service could not be installed.");
}

bool isBusyStatus(int status) {
    return std::ranges::find(LaunchAgentInstaller::bootstrapBusyStatuses, status) !=
           std::end(LaunchAgentInstaller::bootstrapBusyStatuses);
}

} // namespace

LaunchAgentInstaller::LaunchAgentInstaller(CompanionLayout layout, SystemPaths systemPaths,
                                           QString currentVersion, Sleeper sleeper)
    : layout_(std::move(layout)), systemPaths_(std::move(systemPaths)),
      currentVersion_(std::move(currentVersion)),
      sleeper_(sleeper ? std::move(sleeper) : Sleeper(blockingSleep)) {}

void LaunchAgentInstaller::blockingSleep(std::chrono::milliseconds duration) {
    std::this_thread::sleep_for(duration);
}

void LaunchAgentInstaller::install(const std::optional<QString>& nodeFile,
                                   const std::optional<QString>& agentFile,
                                   const std::optional<QString>& appVersion) const {
    const std::optional<QString> runtime = nodeFile ? nodeFile : layout_.bundledNodeFile();
    const std::optional<QString> script = agentFile ? agentFile : layout_.bundledAgentFile();
    if (!runtime || !script) {
        throw CompanionError(incompleteRuntimeMessage());
    }
    const QFileInfo runtimeInfo(*runtime);
    if (!runtimeInfo.isFile() || !runtimeInfo.isExecutable() || !QFileInfo(*script).isFile()) {
        throw CompanionError(incompleteRuntimeMessage());
    }

    EnvironmentOverrides environment =
        runtimeEnvironment(layout_, systemPaths_.tailscaleCandidates, appVersion.value_or(currentVersion_));
    writeDefinition(serializeLaunchAgentDefinition(
        makeLaunchAgentDefinition(layout_, *runtime, *script, std::move(environment))));

    runProcess(systemPaths_.launchctl, {QStringLiteral("bootout"), layout_.serviceTarget()});
    bootstrap();
    runProcess(systemPaths_.launchctl, {QStringLiteral("enable"), layout_.serviceTarget()});
}

void LaunchAgentInstaller::writeDefinition(const QByteArray& bytes) const {
    QSaveFile file(layout_.launchAgentFile());
    // launchd refuses a definition that group or others can write, whatever the user's umask.
    const auto readableByAll =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() ||
        !file.setPermissions(readableByAll) || !file.commit()) {
        throw PlatformError(file.errorString());
    }
}

void LaunchAgentInstaller::bootstrap() const {
    const QStringList arguments{QStringLiteral("bootstrap"), layout_.userDomain(), layout_.launchAgentFile()};
    const auto started = std::chrono::steady_clock::now();
    std::chrono::milliseconds paused{0};

    ProcessResult result = runProcess(systemPaths_.launchctl, arguments);
    // Both the pauses and the wall clock count against the budget, so a slow launchctl cannot stretch it.
    while (isBusyStatus(result.status) && paused + bootstrapRetryPause <= bootstrapRetryBudget &&
           std::chrono::steady_clock::now() - started + bootstrapRetryPause <= bootstrapRetryBudget) {
        sleeper_(bootstrapRetryPause);
        paused += bootstrapRetryPause;
        result = runProcess(systemPaths_.launchctl, arguments);
    }

    if (result.status != 0) {
        throw CompanionError(result.error.isEmpty() ? bootstrapFallbackMessage() : result.error);
    }
}

} // namespace kelvane
