#pragma once

#include "cli/terminal_update_user_driver.h"
#include "updates/updater.h"

#include <QCoro/QCoroTask>
#include <optional>

namespace kelvane {
class CompanionController;
}

namespace kelvane::cli {

// A user-initiated update check through the same coordinator as the window, waited for until the
// updater's cycle ends. The command line never checks in the background on its own.
struct UpdateCheckOutcome {
    // The check could not run, or its cycle ended with an error.
    bool failed = false;
    // What still has to be printed about it (the updater's own dialogs may have said it already).
    std::optional<QString> unreportedError;
};

QCoro::Task<UpdateCheckOutcome> checkForUpdates(CompanionController& controller,
                                                const UpdaterFactory& makeUpdater,
                                                TerminalUpdateUserDriver& userDriver);

} // namespace kelvane::cli
