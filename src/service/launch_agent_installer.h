#pragma once

#include "platform/platform.h"
#include "platform/sleeper.h"
#include "service/companion_layout.h"
#include "service/program_time_limits.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

namespace kelvane {

// Writes the background agent's launchd definition and has launchd load it.
class LaunchAgentInstaller {
public:
    // launchd may still be tearing the old job down when "bootout" returns; "bootstrap" is retried on
    // these statuses, pausing between attempts, until the budget is spent.
    static constexpr int bootstrapBusyStatuses[] = {5, 37};
    static constexpr std::chrono::milliseconds bootstrapRetryPause{250};
    static constexpr std::chrono::milliseconds bootstrapRetryBudget{5000};

    LaunchAgentInstaller(CompanionLayout layout, SystemPaths systemPaths, QString currentVersion,
                         Sleeper sleeper = pauseInEventLoop, LaunchctlTimeLimits timeLimits = {},
                         PlatformWords words = {});

    // Runtime, script and version default to the application's own. Completes once launchd has accepted
    // the definition. Fails with CompanionError with the product's sentence (incomplete runtime, a failed
    // or unanswered "bootstrap") or PlatformError when the definition cannot be serialised or written; in
    // the latter cases launchd is left untouched. The task works on its own copy of the installer.
    QCoro::Task<> install(std::optional<QString> nodeFile = std::nullopt,
                          std::optional<QString> agentFile = std::nullopt,
                          std::optional<QString> appVersion = std::nullopt) const;

private:
    static QCoro::Task<> installCopy(LaunchAgentInstaller installer, std::optional<QString> nodeFile,
                                     std::optional<QString> agentFile, std::optional<QString> appVersion);
    void writeDefinition(const QByteArray& bytes) const;
    ProcessResult launchctl(const QStringList& arguments, std::chrono::milliseconds timeLimit) const;
    QCoro::Task<> bootstrap() const;

    CompanionLayout layout_;
    SystemPaths systemPaths_;
    QString currentVersion_;
    Sleeper sleeper_;
    LaunchctlTimeLimits timeLimits_;
    PlatformWords words_;
};

} // namespace kelvane
