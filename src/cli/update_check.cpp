#include "cli/update_check.h"

#include "app/companion_controller.h"
#include "updates/mac_update_coordinator.h"

#include <QCoro/QCoroSignal>

namespace kelvane::cli {

namespace {

// Passes every callback on to the coordinator and announces the end of the cycle.
class CycleRelay : public QObject, public UpdaterDelegate {
    Q_OBJECT

public:
    UpdaterDelegate* target = nullptr;

    void updaterDidFindValidUpdate(const UpdateItem& item) override {
        target->updaterDidFindValidUpdate(item);
    }
    void updaterDidDownloadUpdate(const UpdateItem& item) override { target->updaterDidDownloadUpdate(item); }
    void updaterFailedToDownloadUpdate(const UpdateItem& item, const QString& errorDescription) override {
        target->updaterFailedToDownloadUpdate(item, errorDescription);
    }
    void updaterWillInstallUpdate(const UpdateItem& item) override { target->updaterWillInstallUpdate(item); }
    bool updaterShouldPostponeRelaunch(const UpdateItem& item,
                                       std::function<void()> installHandler) override {
        return target->updaterShouldPostponeRelaunch(item, std::move(installHandler));
    }
    void updaterWillRelaunchApplication() override { target->updaterWillRelaunchApplication(); }
    void updaterDidFinishUpdateCycle(const std::optional<QString>& errorDescription) override {
        target->updaterDidFinishUpdateCycle(errorDescription);
        emit finished(errorDescription);
    }

signals:
    void finished(const std::optional<QString>& errorDescription);
};

// The same updater with its automatic check left to the window: a command asks once, itself.
class UserChecksOnly : public Updater {
public:
    explicit UserChecksOnly(std::unique_ptr<Updater> inner) : inner_(std::move(inner)) {
        connect(inner_.get(), &Updater::canCheckForUpdatesChanged, this, &Updater::canCheckForUpdatesChanged);
    }

    bool automaticallyChecksForUpdates() const override { return false; }
    void checkForUpdatesInBackground() override {}
    bool canCheckForUpdates() const override { return inner_->canCheckForUpdates(); }
    void checkForUpdates() override { inner_->checkForUpdates(); }
    std::optional<QString> unavailableReason() const override { return inner_->unavailableReason(); }

private:
    std::unique_ptr<Updater> inner_;
};

} // namespace

QCoro::Task<UpdateCheckOutcome> checkForUpdates(CompanionController& controller,
                                                const UpdaterFactory& makeUpdater,
                                                TerminalUpdateUserDriver& userDriver) {
    CycleRelay relay;
    MacUpdateCoordinator coordinator(&controller, [&](UpdaterDelegate& delegate) -> std::unique_ptr<Updater> {
        relay.target = &delegate;
        return std::make_unique<UserChecksOnly>(makeUpdater(relay));
    });
    if (!coordinator.canCheckForUpdates()) {
        const std::optional<QString> reason = coordinator.updater()->unavailableReason();
        co_return UpdateCheckOutcome{.failed = true,
                                     .unreportedError = reason.value_or(
                                         QStringLiteral("Kelvane cannot check for updates right now."))};
    }
    coordinator.checkForUpdates();
    const std::optional<QString> error = co_await qCoro(&relay, &CycleRelay::finished);
    if (!error) {
        co_return UpdateCheckOutcome{};
    }
    co_return UpdateCheckOutcome{.failed = true,
                                 .unreportedError = userDriver.shownError() == error ? std::nullopt : error};
}

} // namespace kelvane::cli

#include "update_check.moc"
