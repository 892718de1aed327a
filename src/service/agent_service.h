#pragma once

#include "platform/child_process.h"
#include "platform/platform.h"
#include "platform/sleeper.h"
#include "service/agent_health.h"
#include "service/agent_rollback.h"
#include "service/companion_layout.h"
#include "service/launch_agent_reader.h"
#include "service/launchd_report.h"
#include "service/program_time_limits.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <chrono>
#include <optional>

namespace kelvane {

// How long the agent's programs may run before they are stopped and reported.
struct AgentTimeLimits {
    LaunchctlTimeLimits launchctl;
    std::chrono::milliseconds galleryOpener = galleryOpenerTimeLimit;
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

    // Writes the definition for the given runtime, script and version (the application's own when absent)
    // and has launchd load it; see LaunchAgentInstaller::install.
    QCoro::Task<> install(std::optional<QString> nodeFile = std::nullopt,
                          std::optional<QString> agentFile = std::nullopt,
                          std::optional<QString> appVersion = std::nullopt) const;
    // waitForAgentHealth on `port` with the service's sleeper.
    QCoro::Task<> waitHealthy(int port, QString expectedVersion, HealthAttemptObserver observer = {}) const;

    // The copy of the current agent a failed start falls back on (agent_rollback.h).
    void prepareRollback() const;
    QCoro::Task<std::optional<QString>> restoreRollback(AgentInstall install) const;

    // Runs the bundled open-gallery script for `address`. Throws CompanionError when the runtime is missing,
    // and with the script's complaint (or a fixed sentence when it gave none) when it fails.
    void openGallery(const QString& address) const;

private:
    CompanionLayout layout_;
    SystemPaths systemPaths_;
    QString currentVersion_;
    PlatformWords words_;
    AgentTimeLimits timeLimits_;
    Sleeper healthSleeper_ = pauseInEventLoop;
};

} // namespace kelvane
