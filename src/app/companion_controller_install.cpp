/*
 * Carries out Install & Start. It prepares local state, installs the launch agent and waits for it
 * to answer with the expected version. If that fails, it restores the previous agent, proves that
 * agent healthy and still reports the failure. Serve is configured only after success, and only
 * while Tailscale is connected. Busy stays set throughout, and a refresh always runs at the end,
 * so the status reflects the outcome.
 */
#include "app/companion_controller.h"
#include "service/agent_rollback.h"
#include "tailscale/tailscale_integration.h"

#include <exception>

namespace kelvane {

QCoro::Task<> CompanionController::installAndStart() {
    setBusy(true);
    std::optional<QString> failure;
    try {
        prepareLocalState();
    } catch (const std::exception& error) {
        failure = userFacingDescription(error);
    }
    // The agent is installed only when local state was prepared; otherwise the preparation error
    // is what the user sees.
    if (!failure) {
        try {
            co_await installCurrentAgentWithHealthCheck();
        } catch (const std::exception& error) {
            failure = userFacingDescription(error);
        }
    }
    if (failure) {
        reportError(*failure);
    } else if (tailscaleSnapshot_.state == TailscaleConnectionState::connected) {
        try {
            TailscaleIntegration::configureServe(currentPort(), platform_.systemPaths.tailscaleCandidates);
        } catch (const std::exception& error) {
            reportError(userFacingDescription(error));
        }
    }
    co_await refresh();
    setBusy(false);
}

QCoro::Task<> CompanionController::installCurrentAgentWithHealthCheck() {
    // The first error is kept, so that without a rollback agent it is rethrown exactly as it
    // happened.
    std::exception_ptr firstError;
    try {
        co_await installLaunchAgent();
        co_await waitForAgentHealth(currentVersion());
        co_return;
    } catch (...) {
        firstError = std::current_exception();
    }

    // Yields the restored agent's version, or nothing when there was no previous agent to restore.
    const std::optional<QString> restoredVersion = co_await restoreRollbackAgent();
    if (!restoredVersion) {
        std::rethrow_exception(firstError);
    }
    // The restored agent must also answer; if it does not, that error propagates instead of the
    // message below.
    co_await waitForAgentHealth(*restoredVersion);
    // Even a successful rollback ends in an error, so the user learns that the new agent did not
    // start.
    throw CompanionError(
        tr("The new background companion did not start, so Kelvane restored the previous working "
           "agent. Your settings and Keep state were preserved."));
}

QCoro::Task<> CompanionController::waitForAgentHealth(const QString& expectedVersion) const {
    co_await kelvane::waitForAgentHealth(layout_, expectedVersion, healthSleeper_);
}

void CompanionController::prepareAgentRollback() const {
    kelvane::prepareAgentRollback(layout_, currentVersion());
}

QCoro::Task<std::optional<QString>> CompanionController::restoreRollbackAgent() {
    // The rollback helper reinstalls through the same installer, passing the saved runtime, agent
    // files and version.
    return kelvane::restoreRollbackAgent(
        layout_, [this](const QString& nodeFile, const QString& agentFile, const QString& appVersion) {
            return installLaunchAgent(nodeFile, agentFile, appVersion);
        });
}

} // namespace kelvane
