/*
 * Installs and restarts the background companion, and finishes an approved application update at
 * the next launch. installAndStartReportingSuccess takes the user-action lock, prepares local
 * state, installs the current launch agent and waits for it to answer. If that fails, the previous
 * agent is restored and waited for, and an error is still raised so the user learns the new agent
 * did not start. After each co_await, a QPointer to the controller is checked, and nothing is
 * touched once the controller is gone. Before a relaunch a marker file is written;
 * finishApprovedUpdateIfNeeded reads it, reinstalls only when a refresh says the service needs an
 * update, and then deletes it.
 */
#include "app/companion_controller.h"
#include "state/keep_transfers.h"
#include "state/local_state.h"
#include "tailscale/feature_notice.h"

#include <QDateTime>
#include <QFile>
#include <QPointer>
#include <exception>

// The background service's life: installing and restarting it with a health check and a fall-back to the
// previous agent, and the update hand-over around an application update.

namespace kelvane {

QCoro::Task<> CompanionController::installAndStart() {
    co_await installAndStartReportingSuccess();
}

// A pending service update, or a connected Tailscale, means the agent itself is what to install or
// restart. Every other Tailscale state sends the click to the Tailscale flow instead.
QCoro::Task<> CompanionController::performServiceAction() {
    if (serviceNeedsUpdate_ || tailscaleSnapshot_.state == TailscaleConnectionState::connected) {
        co_await installAndStart();
    } else {
        co_await manageTailscale();
    }
}

// Returns true only when every step finished without an exception, and returns false at once if
// the controller is destroyed during any await. Failures are caught here, turned into one
// user-facing message and reported before the closing refresh, so the status shown afterwards
// reflects the current state. A feature-not-enabled error also records where Serve can be turned
// on; on every other path the empty address clears an earlier one.
QCoro::Task<bool> CompanionController::installAndStartReportingSuccess() {
    const QPointer<CompanionController> self(this);
    setBusy(true);
    std::optional<QString> failure;
    UserActionLockHold hold;
    QString serveTurnOnAddress;
    try {
        // The hold is declared outside the try, so the lock stays held until the coroutine ends,
        // after the closing refresh.
        hold = co_await holdActionLock();
        if (!self) {
            co_return false;
        }
        emit progressReported(tr("Preparing folders and configuration…"));
        prepareLocalState();
        co_await installCurrentAgentWithHealthCheck();
        if (!self) {
            co_return false;
        }
        // An exception from the install or the health check skips this, so Serve is only
        // configured for an agent that has answered.
        configureServeWhenConnected();
    } catch (const TailscaleFeatureNotEnabledError& error) {
        failure = featureNotEnabledMessage(error.notice(), audience_);
        serveTurnOnAddress = error.notice().address;
    } catch (const std::exception& error) {
        failure = userFacingDescription(error);
    }
    if (!self) {
        co_return false;
    }
    setServeTurnOnAddress(std::move(serveTurnOnAddress));
    if (failure) {
        reportError(*failure);
    }
    emit progressReported(tr("Checking the companion's status…"));
    co_await refresh();
    setBusy(false);
    co_return !failure;
}

// Returns normally only when the current version installed and answered, or when the controller is
// gone. Every other path throws: the new agent's first error when no rollback copy could be
// restored, otherwise a CompanionError saying the previous agent is back. The first error is kept
// as an exception_ptr because the rollback awaits, and co_await is not allowed inside a catch
// handler.
QCoro::Task<> CompanionController::installCurrentAgentWithHealthCheck() {
    const QPointer<CompanionController> self(this);
    std::exception_ptr firstError;
    try {
        co_await installLaunchAgent();
        if (!self) {
            co_return;
        }
        // true asks the health wait to prove the agent's process as well, which only the current
        // version is held to.
        co_await waitForAgentHealth(currentVersion(), tr("the background companion"), true);
        co_return;
    } catch (...) {
        firstError = std::current_exception();
    }
    if (!self) {
        co_return;
    }

    emit progressReported(tr("Restoring the previous background companion…"));
    const std::optional<QString> restoredVersion = co_await restoreRollbackAgent();
    if (!self) {
        co_return;
    }
    if (!restoredVersion) {
        // Without a restorable copy, the new agent's own error reaches the caller unchanged.
        std::rethrow_exception(firstError);
    }
    // An agent kept from an earlier release may not say its process id.
    co_await waitForAgentHealth(*restoredVersion, tr("the previous background companion"), false);
    if (!self) {
        co_return;
    }
    // Even a successful rollback ends in an error, so the caller reports that the new agent did
    // not take over.
    throw CompanionError(
        tr("The new background companion did not start, so Kelvane restored the previous working "
           "agent. Your settings and Keep state were preserved."));
}

// The controller is marked installed only after agent_.install completes. An exception from it
// propagates first and leaves the flag as it was.
QCoro::Task<> CompanionController::installLaunchAgent(std::optional<QString> nodeFile,
                                                      std::optional<QString> agentFile,
                                                      std::optional<QString> appVersion) {
    const QPointer<CompanionController> self(this);
    emit progressReported(tr("Installing the launch agent and starting it with launchctl…"));
    co_await agent_.install(std::move(nodeFile), std::move(agentFile), std::move(appVersion));
    if (self) {
        setInstalled(true);
    }
}

// The rollback reinstalls through installLaunchAgent with the saved node, agent and version files,
// so it shows the same progress text and sets installed like a normal install.
QCoro::Task<std::optional<QString>> CompanionController::restoreRollbackAgent() {
    return agent_.restoreRollback(
        [this](const QString& nodeFile, const QString& agentFile, const QString& appVersion) {
            return installLaunchAgent(nodeFile, agentFile, appVersion);
        });
}

// Each attempt reported by waitHealthy becomes a line such as "attempt 2 of N", where N is
// healthAttempts. The observer holds a QPointer, so a callback that arrives after the controller
// is gone emits nothing.
QCoro::Task<> CompanionController::waitForAgentHealth(const QString& expectedVersion, const QString& whose,
                                                      bool proveProcess) {
    const QPointer<CompanionController> self(this);
    // Named rather than a temporary inside the co_await: GCC 12 destroys such temporaries twice.
    HealthAttemptObserver progress = [self, whose](int attemptNumber) {
        if (self) {
            emit self->progressReported(tr("Waiting for %1 to answer (attempt %2 of %3)…")
                                            .arg(whose)
                                            .arg(attemptNumber)
                                            .arg(healthAttempts));
        }
    };
    co_await agent_.waitHealthy(config_.port(), expectedVersion, std::move(progress), proveProcess);
}

void CompanionController::prepareLocalState() const {
    kelvane::prepareLocalState(layout(), platform_.origins, platform_.computerName);
}

// Every Tailscale state other than connected makes this a silent no-op.
void CompanionController::configureServeWhenConnected() {
    if (tailscaleSnapshot_.state == TailscaleConnectionState::connected) {
        emit progressReported(tr("Turning on Tailscale Serve…"));
        tailscale_.configureServe(config_.port());
    }
}

// Uses a try-hold instead of awaiting the lock. If another action holds it, this throws at once
// with the "another action" message and no rollback copy is prepared.
void CompanionController::prepareAgentRollback() const {
    // The updater asks for this on its own schedule and cannot wait here.
    const std::optional<UserActionLockHold> hold = tryHoldUserActionLock(actionLock_);
    if (!hold) {
        throw CompanionError(anotherActionStillRunningMessage());
    }
    agent_.prepareRollback();
}

bool CompanionController::hasActiveKeepTransfers() const {
    return kelvane::hasActiveKeepTransfers(layout());
}

// A failure to write the marker is reported, not thrown, so the caller's relaunch path continues
// without a marker.
void CompanionController::markApprovedUpdateRestart() {
    try {
        writeApprovedRestartMarker(layout(), currentVersion(), QDateTime::currentDateTimeUtc());
    } catch (const std::exception& error) {
        reportError(userFacingDescription(error));
    }
}

// The marker file is the only signal that an approved update is unfinished. Without it this
// returns before taking the lock.
QCoro::Task<> CompanionController::finishApprovedUpdateIfNeeded() {
    const QString marker = layout().approvedRestartMarkerFile();
    if (!QFile::exists(marker)) {
        co_return;
    }
    const QPointer<CompanionController> self(this);
    UserActionLockHold hold;
    std::optional<QString> failure;
    try {
        hold = co_await holdActionLock();
    } catch (const std::exception& error) {
        failure = userFacingDescription(error);
    }
    if (self && failure) {
        // The marker stays, so the next launch finishes the update; the waiting line gives way to what is
        // true now.
        reportError(*failure);
        co_await refresh();
        co_return;
    }
    // Another front end may have finished the update while this one waited.
    if (!self || !QFile::exists(marker)) {
        co_return;
    }
    // The refresh sets serviceNeedsUpdate_, so the reinstall below happens only when the refresh
    // reports that the installed agent needs updating.
    co_await refresh();
    if (!self) {
        co_return;
    }
    if (serviceNeedsUpdate_) {
        co_await installAndStart();
    }
    // The marker is consumed whatever happened, so a failed reinstall is not retried at every launch.
    QFile::remove(marker);
}

} // namespace kelvane
