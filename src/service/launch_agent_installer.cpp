/*
 * Installs the background agent. install hands a copy of the installer to a coroutine, which
 * checks the runtime and script, writes the plist through writeDefinition, then runs launchctl
 * bootout, bootstrap and enable in that order. bootout clears a job loaded from an earlier
 * definition so that bootstrap loads the file just written. bootstrap is retried while launchctl
 * reports a busy status, pausing through the injected sleeper. Each launchctl call runs under a
 * time limit, and only bootstrap's status decides whether install fails.
 */
#include "service/launch_agent_installer.h"

#include "platform/errors.h"
#include "platform/file_writing.h"
#include "service/launch_agent_definition.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <algorithm>
#include <utility>

namespace kelvane {

namespace {

QString bootstrapFallbackMessage() {
    return QCoreApplication::translate("LaunchAgentInstaller",
                                       "The background service could not be installed.");
}

bool isBusyStatus(int status) {
    return std::ranges::find(LaunchAgentInstaller::bootstrapBusyStatuses, status) !=
           std::end(LaunchAgentInstaller::bootstrapBusyStatuses);
}

} // namespace

// An empty Sleeper falls back to pauseInEventLoop, so a caller passing a null function still gets
// real pauses between bootstrap attempts.
LaunchAgentInstaller::LaunchAgentInstaller(CompanionLayout layout, SystemPaths systemPaths,
                                           QString currentVersion, Sleeper sleeper,
                                           LaunchctlTimeLimits timeLimits, PlatformWords words)
    : layout_(std::move(layout)), systemPaths_(std::move(systemPaths)),
      currentVersion_(std::move(currentVersion)),
      sleeper_(sleeper ? std::move(sleeper) : Sleeper(pauseInEventLoop)), timeLimits_(timeLimits),
      words_(words) {}

QCoro::Task<> LaunchAgentInstaller::install(std::optional<QString> nodeFile, std::optional<QString> agentFile,
                                            std::optional<QString> appVersion) const {
    // The coroutine takes the installer by value, so the task stays valid after this object is
    // destroyed, even while it is suspended in a pause.
    return installCopy(*this, std::move(nodeFile), std::move(agentFile), std::move(appVersion));
}

QCoro::Task<> LaunchAgentInstaller::installCopy(LaunchAgentInstaller installer,
                                                std::optional<QString> nodeFile,
                                                std::optional<QString> agentFile,
                                                std::optional<QString> appVersion) {
    const CompanionLayout& layout = installer.layout_;
    // An explicitly passed path is used as given; only an absent one falls back to the bundled
    // file, which may itself be absent.
    const std::optional<QString> runtime = nodeFile ? nodeFile : layout.bundledNodeFile();
    const std::optional<QString> script = agentFile ? agentFile : layout.bundledAgentFile();
    if (!runtime || !script) {
        throw CompanionError(
            QCoreApplication::translate("PlatformWords", installer.words_.agentRuntimeIncomplete));
    }
    const QFileInfo runtimeInfo(*runtime);
    // launchd executes the runtime with the script as its argument, so only the runtime must be
    // executable; the script need only be a regular file.
    if (!runtimeInfo.isFile() || !runtimeInfo.isExecutable() || !QFileInfo(*script).isFile()) {
        throw CompanionError(
            QCoreApplication::translate("PlatformWords", installer.words_.agentRuntimeIncomplete));
    }

    EnvironmentOverrides environment = runtimeEnvironment(layout, installer.systemPaths_.tailscaleCandidates,
                                                          appVersion.value_or(installer.currentVersion_));
    // Serialising or writing can throw here, before any launchctl call, which leaves launchd's
    // loaded job as it was.
    installer.writeDefinition(serializeLaunchAgentDefinition(
        makeLaunchAgentDefinition(layout, *runtime, *script, std::move(environment))));

    // bootout gets the longer limit because it waits for the old process to exit; its status is
    // not examined.
    installer.launchctl({QStringLiteral("bootout"), layout.serviceTarget()}, installer.timeLimits_.bootout);
    co_await installer.bootstrap();
    installer.launchctl({QStringLiteral("enable"), layout.serviceTarget()}, installer.timeLimits_.command);
}

ProcessResult LaunchAgentInstaller::launchctl(const QStringList& arguments,
                                              std::chrono::milliseconds timeLimit) const {
    // launchctlLimit pairs the duration with the sentence naming it in seconds, which is what is
    // reported when launchctl runs past it.
    return runChildProcess(systemPaths_.launchctl, arguments, launchctlLimit(timeLimit));
}

void LaunchAgentInstaller::writeDefinition(const QByteArray& bytes) const {
    // launchd refuses a definition that group or others can write, whatever the user's umask.
    writeWholeFile(layout_.launchAgentFile(), bytes, 0644);
}

QCoro::Task<> LaunchAgentInstaller::bootstrap() const {
    const QStringList arguments{QStringLiteral("bootstrap"), layout_.userDomain(), layout_.launchAgentFile()};
    const auto started = std::chrono::steady_clock::now();
    std::chrono::milliseconds paused{0};

    // The first attempt runs outside the loop. With a 250 ms pause and a 5000 ms budget, the
    // paused-time test allows at most 20 pauses, so at most 21 attempts; the elapsed-time test
    // ends the loop sooner when each launchctl run is slow.
    ProcessResult result = launchctl(arguments, timeLimits_.command);
    // Both the pauses and the wall clock count against the budget, so a slow launchctl cannot stretch it.
    while (isBusyStatus(result.status) && paused + bootstrapRetryPause <= bootstrapRetryBudget &&
           std::chrono::steady_clock::now() - started + bootstrapRetryPause <= bootstrapRetryBudget) {
        co_await sleeper_(bootstrapRetryPause);
        paused += bootstrapRetryPause;
        result = launchctl(arguments, timeLimits_.command);
    }

    // A busy status still present when the budget runs out ends here and is reported like any
    // other failure. An empty standard error gets the generic sentence.
    if (result.status != 0) {
        throw CompanionError(result.error.isEmpty() ? bootstrapFallbackMessage() : result.error);
    }
}

} // namespace kelvane
