/*
 * Holds the state the window and command line show about the companion service and runs user
 * actions as coroutines on the event loop. Every setter goes through publish, which emits
 * willChange with the field before storing and that field's own changed signal after, so a
 * listener can read the value both before and after. startAction counts actions from the moment
 * they are queued and finishAction counts them off, so actionsFinished fires only when the last
 * one ends. The constructor builds the agent, configuration, Tailscale command line and user
 * action lock from the platform's layout.
 */
#include "app/companion_controller.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <utility>

namespace kelvane {

// These initialisers read platform_ and agent_, and members are initialised in declaration order,
// so those two must be declared before the members that use them.
CompanionController::CompanionController(Platform platform, QObject* parent)
    : QObject(parent), platform_(std::move(platform)),
      agent_(CompanionLayout(platform_.bases, platform_.uid), platform_.systemPaths, currentVersion(),
             platform_.words),
      config_(agent_.layout().configFile()), tailscale_(platform_.systemPaths.tailscaleCandidates),
      actionLock_(std::make_shared<UserActionLock>(agent_.layout().actionLockFile())),
      summary_(tr("Checking the companion service…")),
      detail_(QCoreApplication::translate("PlatformWords", platform_.words.welcomeDetail)),
      mediaFolderSummary_(tr("No media folders selected")), cookingFolderSummary_(tr("Not configured")) {}

PresentationState CompanionController::presentationState() const {
    return PresentationState{
        .status = status_,
        .installed = installed_,
        .serviceNeedsUpdate = serviceNeedsUpdate_,
        .tailscaleSnapshot = tailscaleSnapshot_,
        .tailscaleServeReady = tailscaleServeReady_,
    };
}

QString CompanionController::currentVersion() const {
    // Without a short version, as in a development build, the version reads "Development".
    return platform_.shortVersion.value_or(QStringLiteral("Development"));
}

void CompanionController::setChildTimeLimits(const ChildTimeLimits& limits) {
    tailscale_ = TailscaleCli(platform_.systemPaths.tailscaleCandidates,
                              {.status = limits.tailscaleStatus, .serve = limits.tailscaleServe});
    agent_.setTimeLimits({.launchctl = limits.launchctl, .galleryOpener = limits.galleryOpener});
    installerSignatureTimeLimit_ = limits.installerSignature;
}

void CompanionController::setAudience(Audience audience) {
    audience_ = audience;
    tailscale_.setAudience(audience);
}

void CompanionController::startAction(Action action) {
    // The count rises before the queued start, so actionsFinished waits for actions that are
    // queued but not yet running.
    ++runningActions_;
    // Queued, so that an action started from inside another routine runs after that routine has returned;
    // the timer dies with the controller, so an action never starts on a controller that is gone.
    QTimer::singleShot(0, this, [this, action = std::move(action)] {
        // QCoro::connect calls finishAction when the action's task completes.
        QCoro::connect(action(*this), this, &CompanionController::finishAction);
    });
}

void CompanionController::finishAction() {
    // Only the step down to zero emits, so two overlapping actions give one actionsFinished.
    if (--runningActions_ == 0) {
        emit actionsFinished();
    }
}

QCoro::Task<> CompanionController::launch() {
    co_await refresh();
    co_await finishApprovedUpdateIfNeeded();
}

QCoro::Task<UserActionLockHold> CompanionController::holdActionLock() {
    // The waiting callback may run after the controller is gone; the QPointer turns it into a
    // no-op then, while the shared lock lives on.
    const QPointer<CompanionController> self(this);
    return holdUserActionLock(actionLock_, actionLockWaiting_, [self] {
        if (self) {
            // The window shows the detail line; the command line prints progress.
            const QString waiting = tr("Waiting for another Kelvane action to finish…");
            self->setDetail(waiting);
            emit self->progressReported(waiting);
        }
    });
}

void CompanionController::reportError(const QString& message) {
    // The message is set before the flag, so a listener reacting to showingErrorChanged already
    // sees the new text.
    setErrorMessage(message);
    setShowingError(true);
}

void CompanionController::dismissError() {
    setShowingError(false);
}

template <typename Value>
void CompanionController::publish(Field field, Value& storage, Value value,
                                  void (CompanionController::*changed)()) {
    // willChange comes before the store, so listeners can still read the old value; the changed
    // signal follows once the new one is in place.
    emit willChange(field);
    storage = std::move(value);
    emit(this->*changed)();
}

void CompanionController::setStatus(CompanionStatus value) {
    publish(Field::status, status_, value, &CompanionController::statusChanged);
}

void CompanionController::setSummary(QString value) {
    publish(Field::summary, summary_, std::move(value), &CompanionController::summaryChanged);
}

void CompanionController::setDetail(QString value) {
    publish(Field::detail, detail_, std::move(value), &CompanionController::detailChanged);
}

void CompanionController::setInstalled(bool value) {
    publish(Field::installed, installed_, value, &CompanionController::installedChanged);
}

void CompanionController::setBusy(bool value) {
    publish(Field::busy, busy_, value, &CompanionController::busyChanged);
}

void CompanionController::setMediaFolderSummary(QString value) {
    publish(Field::mediaFolderSummary, mediaFolderSummary_, std::move(value),
            &CompanionController::mediaFolderSummaryChanged);
}

void CompanionController::setCookingFolderSummary(QString value) {
    publish(Field::cookingFolderSummary, cookingFolderSummary_, std::move(value),
            &CompanionController::cookingFolderSummaryChanged);
}

void CompanionController::setShowingError(bool value) {
    publish(Field::showingError, showingError_, value, &CompanionController::showingErrorChanged);
}

void CompanionController::setErrorMessage(QString value) {
    publish(Field::errorMessage, errorMessage_, std::move(value), &CompanionController::errorMessageChanged);
}

void CompanionController::setServiceNeedsUpdate(bool value) {
    publish(Field::serviceNeedsUpdate, serviceNeedsUpdate_, value,
            &CompanionController::serviceNeedsUpdateChanged);
}

void CompanionController::setTailscaleSnapshot(TailscaleSnapshot value) {
    publish(Field::tailscaleSnapshot, tailscaleSnapshot_, std::move(value),
            &CompanionController::tailscaleSnapshotChanged);
}

void CompanionController::setTailscaleServeReady(bool value) {
    publish(Field::tailscaleServeReady, tailscaleServeReady_, value,
            &CompanionController::tailscaleServeReadyChanged);
}

void CompanionController::setServeTurnOnAddress(QString value) {
    publish(Field::serveTurnOnAddress, serveTurnOnAddress_, std::move(value),
            &CompanionController::serveTurnOnAddressChanged);
}

} // namespace kelvane
