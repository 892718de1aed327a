/*
 * Ties together the launch agent's install, its launchd status, the health wait, rollback and the
 * gallery opener for one companion layout. Status comes from parsing `launchctl print` output.
 * waitHealthy packs copies of what a failure message needs into HealthFailureContext and runs the
 * health wait. On failure it turns the error into a message naming a program that holds the port,
 * another process that answered, or the last line of the agent's error log. install records the
 * UTC start time that waitHealthy passes on for filtering those log lines.
 */
#include "service/agent_service.h"

#include "platform/errors.h"
#include "platform/file_system.h"
#include "service/agent_failure_cause.h"
#include "service/launch_agent_definition.h"
#include "service/launch_agent_installer.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>

namespace kelvane {

namespace {

std::optional<qint64> processIdIn(const QByteArray& report) {
    // Matches a line holding only "pid = <digits>" amid spaces, so "\tpid = 4321\n" gives 4321.
    // Zero, or a number too large for qint64, gives nullopt.
    static const QRegularExpression line(QStringLiteral(R"((?:^|\n)\s*pid = (\d+)\s*(?:\n|$))"));
    const QRegularExpressionMatch match = line.match(QString::fromLatin1(report));
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    bool valid = false;
    const qint64 processId = match.captured(1).toLongLong(&valid);
    return valid && processId > 0 ? std::optional<qint64>(processId) : std::nullopt;
}

LaunchdReport queryLaunchdJob(const QString& launchctl, const QString& serviceTarget,
                              const TimeLimit& limit) {
    // Any non-zero status reads as not running and without a process id; the error text is passed
    // on either way.
    ProcessResult report = runChildProcess(launchctl, {QStringLiteral("print"), serviceTarget}, limit);
    return LaunchdReport{
        .running = report.status == 0 && report.output.contains("state = running"),
        .error = std::move(report.error),
        .processId = report.status == 0 ? processIdIn(report.output) : std::nullopt,
    };
}

// Everything a failed health check needs to say why, copied: the wait may outlive the service.
struct HealthFailureContext {
    int port;
    QString configFile;
    QString errorLogFile;
    QDateTime startedAt;
    // May be empty, and then no port owner is looked up.
    PortOwnerLookup portOwner;
    // In waitHealthy this asks launchd afresh on each call.
    std::function<std::optional<qint64>()> jobProcessId;
};

// The messages are tried in order. First comes a named foreign owner of the port, then an unnamed
// process that answered the health check, then the error log's cause, and last the plain failure
// description.
QString healthFailureMessage(const HealthFailureContext& context, const AgentHealthError& failure) {
    std::optional<PortOwner> owner =
        context.portOwner ? context.portOwner(quint16(context.port)) : std::nullopt;
    // launchd is asked only when someone holds the port, so a wait its controller abandoned starts nothing.
    if (owner) {
        const std::optional<qint64> ours = context.jobProcessId();
        // The port held by our own job is no foreign owner, so the message falls through to the
        // later cases.
        if (ours && owner->processId == *ours) {
            owner.reset();
        }
    }
    if (owner) {
        return QCoreApplication::translate("AgentService",
                                           "Another program (%1, process %2) is using port %3, so the "
                                           "companion cannot start. Quit that program or choose another "
                                           "port in “%4”.")
            .arg(owner->name, QString::number(owner->processId), QString::number(context.port),
                 context.configFile);
    }
    if (failure.anotherProcessAnswered()) {
        return QCoreApplication::translate("AgentService",
                                           "Another program is using port %1, so the companion cannot start. "
                                           "Quit that program or choose another port in “%2”.")
            .arg(QString::number(context.port), context.configFile);
    }
    const std::optional<QString> cause = agentFailureCause(context.errorLogFile, context.startedAt);
    if (!cause) {
        return failure.userFacingDescription();
    }
    return QCoreApplication::translate("AgentService", "%1 The companion's error log says: “%2”")
        .arg(failure.userFacingDescription(), *cause);
}

// Passes jobProcessId to the wait only when proveProcess is set. With it false, any process
// reporting the version is accepted, yet a failure message still asks launchd through
// context.jobProcessId.
QCoro::Task<> waitHealthyOrExplain(HealthFailureContext context, QString expectedVersion, Sleeper sleeper,
                                   HealthAttemptObserver observer, bool proveProcess) {
    // Named rather than a temporary inside the co_await: GCC 12 destroys such temporaries twice.
    JobProcessId jobProcessId = proveProcess ? context.jobProcessId : JobProcessId();
    std::optional<AgentHealthError> failure;
    try {
        co_await waitForAgentHealth(context.port, std::move(expectedVersion), std::move(sleeper),
                                    std::move(observer), std::move(jobProcessId));
        co_return;
    } catch (const AgentHealthError& error) {
        // The error is copied so the handler ends before the message is built and a new
        // CompanionError is thrown.
        failure = error;
    }
    throw CompanionError(healthFailureMessage(context, *failure));
}

} // namespace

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
    return queryLaunchdJob(systemPaths_.launchctl, layout_.serviceTarget(),
                           launchctlLimit(timeLimits_.launchctl.command));
}

QCoro::Task<> AgentService::install(std::optional<QString> nodeFile, std::optional<QString> agentFile,
                                    std::optional<QString> appVersion) {
    // install is not a coroutine, so the stamp is taken when it is called, before any launchctl
    // work. Log lines older than it are ignored when a failed health check is explained.
    startedAt_ = QDateTime::currentDateTimeUtc();
    return LaunchAgentInstaller(layout_, systemPaths_, currentVersion_, pauseInEventLoop,
                                timeLimits_.launchctl, words_)
        .install(std::move(nodeFile), std::move(agentFile), std::move(appVersion));
}

QCoro::Task<> AgentService::waitHealthy(int port, QString expectedVersion, HealthAttemptObserver observer,
                                        bool proveProcess) const {
    HealthFailureContext context{
        .port = port,
        .configFile = layout_.configFile(),
        .errorLogFile = layout_.agentErrorLogFile(),
        .startedAt = startedAt_,
        .portOwner = portOwner_,
        .jobProcessId =
            [launchctl = systemPaths_.launchctl, target = layout_.serviceTarget(),
             limit = launchctlLimit(timeLimits_.launchctl.command)] {
                // The lambda captures copies rather than this, so the wait can run on after the
                // service is gone.
                return queryLaunchdJob(launchctl, target, limit).processId;
            },
    };
    return waitHealthyOrExplain(std::move(context), std::move(expectedVersion), healthSleeper_,
                                std::move(observer), proveProcess);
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
        // runtimeMissing is translated under the PlatformWords context, not AgentService.
        throw CompanionError(QCoreApplication::translate("PlatformWords", words_.runtimeMissing));
    }
    const ProcessResult result =
        runChildProcess(*runtime, {*script, address}, galleryOpenerLimit(timeLimits_.galleryOpener),
                        runtimeEnvironment(layout_, systemPaths_.tailscaleCandidates, currentVersion_));
    // The script's agreed signal for a session without a display; the address it would have opened is its
    // one line of output.
    constexpr int noDisplayStatus = 3;
    const QString shownAddress = result.outputText().trimmed();
    // NoDisplayError needs all three conditions: status 3, the error text's prefix and a non-empty
    // address. Status 3 without the others ends as an ordinary failure below.
    if (result.status == noDisplayStatus &&
        result.error.startsWith(QLatin1String("open-gallery: no display:")) && !shownAddress.isEmpty()) {
        throw NoDisplayError(result.error, shownAddress);
    }
    if (result.status != 0) {
        // An empty error text falls back to a generic translated message.
        throw CompanionError(result.error.isEmpty() ? QCoreApplication::translate(
                                                          "AgentService", "The gallery could not be opened.")
                                                    : result.error);
    }
}

} // namespace kelvane
