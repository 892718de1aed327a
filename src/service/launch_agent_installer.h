#pragma once

#include "platform/platform.h"
#include "service/companion_layout.h"

#include <QString>
#include <chrono>
#include <functional>
#include <optional>

namespace kelvane {

// Writes the background agent's launchd definition and has launchd load it.
class LaunchAgentInstaller {
public:
    using Sleeper = std::function<void(std::chrono::milliseconds)>;

    // launchd may still be tearing the old job down when "bootout" returns; "bootstrap" is retried on
    // these statuses, pausing between attempts, until the budget is spent.
    static constexpr int bootstrapBusyStatuses[] = {5, 37};
    static constexpr std::chrono::milliseconds bootstrapRetryPause{250};
    static constexpr std::chrono::milliseconds bootstrapRetryBudget{5000};

    LaunchAgentInstaller(CompanionLayout layout, SystemPaths systemPaths, QString currentVersion,
                         Sleeper sleeper = blockingSleep);

    // Runtime, script and version default to the application's own. Returns normally once launchd has
    // accepted the definition. Throws CompanionError with the product's sentence (incomplete runtime, a
    // failed "bootstrap") or PlatformError when the definition cannot be serialised or written; in the
    // latter cases launchd is left untouched.
    void install(const std::optional<QString>& nodeFile = std::nullopt,
                 const std::optional<QString>& agentFile = std::nullopt,
                 const std::optional<QString>& appVersion = std::nullopt) const;

    static void blockingSleep(std::chrono::milliseconds duration);

private:
    void writeDefinition(const QByteArray& bytes) const;
    void bootstrap() const;

    CompanionLayout layout_;
    SystemPaths systemPaths_;
    QString currentVersion_;
    Sleeper sleeper_;
};

} // namespace kelvane
