#pragma once

#include "platform/child_process.h"
#include "platform/platform.h"
#include "platform/port_owner.h"
#include "platform/sleeper.h"
#include "service/agent_health.h"
#include "service/agent_rollback.h"
#include "service/companion_layout.h"
#include "service/launch_agent_reader.h"
#include "service/launchd_report.h"
#include "service/program_time_limits.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>
#include <chrono>
#include <optional>

namespace kelvane {

// How long the agent's programs may run before they are stopped and reported.
struct AgentTimeLimits {
    LaunchctlTimeLimits launchctl;
    std::chrono::milliseconds galleryOpener = galleryOpenerTimeLimit;
};

// The gallery was not opened because this session has no graphical display (a terminal over SSH, say);
// `address` is the web address that would have opened.
class NoDisplayError : public CompanionError {
public:
    NoDisplayError(QString message, QString address)
        : CompanionError(std::move(message)), address_(std::move(address)) {}
    const QString& address() const { return address_; }

private:
    QString address_;
};

// The background agent as launchd runs it for this user: its definition, its job, its health, the copy
// kept to fall back on, and its open-gallery script. Built once from the platform's values; every
// question is answered afresh from disk or from launchd.
class AgentService {
public:
    AgentService(CompanionLayout layout, SystemPaths systemPaths, QString currentVersion,
                 PlatformWords words);

    const CompanionLayout& layout() const { return layout_; }
    // Tests shorten the limits to see a program that never answers without waiting for the real ones.
    void setTimeLimits(const AgentTimeLimits& limits) { timeLimits_ = limits; }
    // Tests replace the pause between health attempts so a failing start need not take real seconds.
    void setHealthSleeper(Sleeper sleeper) {
        healthSleeper_ = sleeper ? std::move(sleeper) : pauseInEventLoop;
    }

    // The installed definition (readInstalledLaunchAgent), and whether any entry is at its path at all, a
    // link whose target is gone included: it is still someone's launch agent definition.
    std::optional<InstalledLaunchAgentDefinition> installedDefinition() const;
    bool definitionEntryExists() const;
    // `launchctl print` of the agent's job.
    LaunchdReport queryLaunchd() const;

    // Tests say themselves who holds a port.
    void setPortOwnerLookup(PortOwnerLookup lookup) { portOwner_ = std::move(lookup); }

    // Writes the definition for the given runtime, script and version (the application's own when absent)
    // and has launchd load it; see LaunchAgentInstaller::install. The time is kept: the agent's complaints
    // since then belong to this start.
    QCoro::Task<> install(std::optional<QString> nodeFile = std::nullopt,
                          std::optional<QString> agentFile = std::nullopt,
                          std::optional<QString> appVersion = std::nullopt);
    // waitForAgentHealth on `port` with the service's sleeper; with `proveProcess`, only an answer from the
    // process launchd runs for our job counts (agents before this release do not say their process id). When
    // the agent never answers: "Another program is using port …" when another program holds the port,
    // otherwise the health check's sentence followed by the cause from the error log, when it gives one.
    QCoro::Task<> waitHealthy(int port, QString expectedVersion, HealthAttemptObserver observer = {},
                              bool proveProcess = true) const;

    // The copy of the current agent a failed start falls back on (agent_rollback.h).
    void prepareRollback() const;
    QCoro::Task<std::optional<QString>> restoreRollback(AgentInstall install) const;

    // Runs the bundled open-gallery script for `address`. Throws CompanionError when the runtime is missing,
    // and with the script's complaint (or a fixed sentence when it gave none) when it fails; NoDisplayError
    // when there is no display to open a browser on.
    void openGallery(const QString& address) const;

private:
    CompanionLayout layout_;
    SystemPaths systemPaths_;
    QString currentVersion_;
    PlatformWords words_;
    AgentTimeLimits timeLimits_;
    Sleeper healthSleeper_ = pauseInEventLoop;
    PortOwnerLookup portOwner_ = findLoopbackPortOwner;
    QDateTime startedAt_;
};

} // namespace kelvane
