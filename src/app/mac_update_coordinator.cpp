/*
 * Implements the updater delegate. Each callback sets the window's headline and detail and the
 * busy flag, and a busy change may flip canCheckForUpdates. Before an install, the controller
 * prepares its rollback copy. Before a relaunch, the approved-restart marker is either written at
 * once, or, while Keep transfers run, the updater's install handler is parked and a controller
 * action polls until the transfers end, then writes the marker and calls the handler.
 */
#include "app/mac_update_coordinator.h"

#include "app/companion_controller.h"
#include "platform/errors.h"

#include <QCoreApplication>
#include <exception>

namespace kelvane {

// The texts start with the automatic-check wording, and the updater is made only after they are
// set, with *this as its delegate. An updater that reports a reason it cannot run replaces the
// headline with that reason and clears the detail. The updater's own signal is forwarded so the
// canCheckForUpdates property stays current.
MacUpdateCoordinator::MacUpdateCoordinator(CompanionController* companion, const UpdaterFactory& makeUpdater,
                                           AutomaticCheck automaticCheck, QObject* parent)
    : QObject(parent), headline_(tr("Updates are checked automatically")),
      detail_(
          tr("Kelvane checks when the app opens, verifies each update, and asks before restarting the app "
             "and background companion.")),
      companion_(companion), sleeper_(pauseInEventLoop) {
    updater_ = makeUpdater(*this);
    connect(updater_.get(), &Updater::canCheckForUpdatesChanged, this,
            &MacUpdateCoordinator::canCheckForUpdatesChanged);
    if (const std::optional<QString> reason = updater_->unavailableReason()) {
        headline_ = *reason;
        detail_.clear();
    }
    if (automaticCheck == AutomaticCheck::whenEnabled && updater_->automaticallyChecksForUpdates()) {
        updater_->checkForUpdatesInBackground();
    }
}

MacUpdateCoordinator::~MacUpdateCoordinator() = default;

// False while busy, so no check can start during a download or a parked relaunch.
bool MacUpdateCoordinator::canCheckForUpdates() const {
    return updater_ && updater_->canCheckForUpdates() && !busy_;
}

void MacUpdateCoordinator::checkForUpdates() {
    updater_->checkForUpdates();
}

void MacUpdateCoordinator::updaterDidFindValidUpdate(const UpdateItem& item) {
    setBusy(true);
    setTexts(tr("Downloading Kelvane %1…").arg(item.displayVersion),
             tr("The current background companion keeps running while the signed update downloads."));
}

void MacUpdateCoordinator::updaterDidDownloadUpdate(const UpdateItem& item) {
    setBusy(false);
    setTexts(tr("Kelvane %1 is ready").arg(item.displayVersion),
             tr("The update is verified. Review it when you are ready; the background companion will not "
                "restart without a visible relaunch choice."));
}

void MacUpdateCoordinator::updaterFailedToDownloadUpdate(const UpdateItem&, const QString& errorDescription) {
    setBusy(false);
    setTexts(tr("The update could not be downloaded"), errorDescription);
}

// Without a controller there is nothing to prepare. A failure is caught here and only changes the
// texts; nothing is passed back to the updater.
void MacUpdateCoordinator::updaterWillInstallUpdate(const UpdateItem&) {
    if (!companion_) {
        return;
    }
    try {
        companion_->prepareAgentRollback();
    } catch (const std::exception&) {
        setTexts(tr("The update is ready, but recovery could not be prepared"),
                 tr("The current companion remains online. Try the update again after opening Logs."));
    }
}

// Returning true makes the updater wait: the install handler is parked, busy stays on, and
// waitForKeepTransfers runs as a controller action. Active transfers imply a live controller, so
// companion_ is non-null there. With no transfers, the marker is written and false lets the
// relaunch go ahead now.
bool MacUpdateCoordinator::updaterShouldPostponeRelaunch(const UpdateItem&,
                                                         std::function<void()> installHandler) {
    if (companionHasActiveKeepTransfers()) {
        pendingInstallHandler_ = std::move(installHandler);
        setBusy(true);
        setTexts(tr("Finishing active Keep transfers"),
                 tr("Kelvane downloaded the update, but it will not interrupt a transfer. Restart begins "
                    "automatically when the active copies are safely finished."));
        companion_->startAction([self = QPointer<MacUpdateCoordinator>(this), sleeper = sleeper_](
                                    CompanionController&) { return waitForKeepTransfers(self, sleeper); });
        return true;
    }
    if (companion_) {
        companion_->markApprovedUpdateRestart();
    }
    return false;
}

void MacUpdateCoordinator::updaterWillRelaunchApplication() {
    if (companion_) {
        companion_->markApprovedUpdateRestart();
    }
}

void MacUpdateCoordinator::updaterDidFinishUpdateCycle(const std::optional<QString>& errorDescription) {
    // Busy clears on an error; otherwise it clears only when no handler is parked and the headline
    // lacks the word "ready". A parked relaunch therefore stays busy until its handler runs.
    if (errorDescription || (!pendingInstallHandler_ && !headline_.contains(QStringLiteral("ready")))) {
        setBusy(false);
    }
    emit cycleFinished(errorDescription);
}

// Both arguments are the coroutine's own copies, so the loop never reads from a coordinator that is gone.
QCoro::Task<> MacUpdateCoordinator::waitForKeepTransfers(QPointer<MacUpdateCoordinator> self,
                                                         Sleeper sleeper) {
    // Polls every keepTransferPollInterval (two seconds) until no transfer is active or the
    // coordinator is destroyed.
    while (self && self->companionHasActiveKeepTransfers()) {
        co_await sleeper(keepTransferPollInterval);
    }
    if (!self || !self->pendingInstallHandler_) {
        co_return;
    }
    // exchange empties the parked slot before the call, so hasPendingInstallHandler is already
    // false while the handler runs, and a second run finds nothing to call.
    const std::function<void()> handler = std::exchange(self->pendingInstallHandler_, nullptr);
    if (self->companion_) {
        self->companion_->markApprovedUpdateRestart();
    }
    // Without a controller, the detail falls back to the default PlatformWords wording.
    self->setTexts(tr("Restarting to finish the update…"),
                   QCoreApplication::translate(
                       "PlatformWords", self->companion_ ? self->companion_->platform().words.keepStateRemains
                                                         : PlatformWords{}.keepStateRemains));
    handler();
}

bool MacUpdateCoordinator::companionHasActiveKeepTransfers() const {
    return companion_ && companion_->hasActiveKeepTransfers();
}

// Each text emits its signal only when its value actually changes.
void MacUpdateCoordinator::setTexts(const QString& headline, const QString& detail) {
    if (headline_ != headline) {
        headline_ = headline;
        emit headlineChanged();
    }
    if (detail_ != detail) {
        detail_ = detail;
        emit detailChanged();
    }
}

// canCheckForUpdatesChanged fires only when busy flips the derived value. If the updater already
// refuses checks, a busy change emits busyChanged alone.
void MacUpdateCoordinator::setBusy(bool value) {
    if (busy_ == value) {
        return;
    }
    const bool couldCheck = canCheckForUpdates();
    busy_ = value;
    emit busyChanged();
    if (couldCheck != canCheckForUpdates()) {
        emit canCheckForUpdatesChanged();
    }
}

} // namespace kelvane
