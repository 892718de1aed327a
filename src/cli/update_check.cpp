/*
 * Runs one update check from the command line, through a coordinator that never checks on its own,
 * and waits for its cycle to finish. A failure is reported once: errors the user driver already
 * printed are left out of the outcome.
 */
#include "cli/update_check.h"

#include "app/companion_controller.h"
#include "app/mac_update_coordinator.h"

#include <QCoreApplication>
#include <QCoro/QCoroSignal>

namespace kelvane::cli {

QCoro::Task<UpdateCheckOutcome> checkForUpdates(CompanionController& controller,
                                                const UpdaterFactory& makeUpdater,
                                                TerminalUpdateUserDriver& userDriver) {
    // The window checks in the background on its own; a command asks once, itself.
    MacUpdateCoordinator coordinator(&controller, makeUpdater, MacUpdateCoordinator::AutomaticCheck::never);
    if (!coordinator.canCheckForUpdates()) {
        // The updater's own reason is preferred; without one, a general message is used.
        const std::optional<QString> reason = coordinator.updater()->unavailableReason();
        co_return UpdateCheckOutcome{.failed = true,
                                     .unreportedError = reason.value_or(QCoreApplication::translate(
                                         "UpdateCheck", "Kelvane cannot check for updates right now."))};
    }
    coordinator.checkForUpdates();
    // The coordinator lives on this coroutine's frame, so it stays alive until cycleFinished
    // arrives.
    const std::optional<QString> error = co_await qCoro(&coordinator, &MacUpdateCoordinator::cycleFinished);
    if (!error) {
        co_return UpdateCheckOutcome{};
    }
    co_return UpdateCheckOutcome{.failed = true,
                                 .unreportedError = userDriver.shownError() == error ? std::nullopt : error};
}

} // namespace kelvane::cli
