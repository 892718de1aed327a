#pragma once

#include "platform/sleeper.h"
#include "updates/updater.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace kelvane {

class CompanionController;

// Sits between the updater and the rest of the application: turns the updater's progress into the
// window's update texts, prepares the agent's rollback copy before an update is installed, holds the
// relaunch back while the agent still copies media for Keep, and leaves the marker through which the
// next launch finishes the update. It never keeps the controller alive. A copy that can never update itself
// says why in its headline.
class MacUpdateCoordinator : public QObject, public UpdaterDelegate {
    Q_OBJECT
    Q_PROPERTY(QString headline READ headline NOTIFY headlineChanged)
    Q_PROPERTY(QString detail READ detail NOTIFY detailChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)

public:
    static constexpr std::chrono::seconds keepTransferPollInterval{2};

    // The window checks once in the background at start-up when automatic checks are on; the command line
    // only ever checks when asked.
    enum class AutomaticCheck { whenEnabled, never };

    // Starts the updater made by makeUpdater, with this coordinator as its delegate, and checks once in
    // the background as automaticCheck says.
    MacUpdateCoordinator(CompanionController* companion, const UpdaterFactory& makeUpdater,
                         AutomaticCheck automaticCheck = AutomaticCheck::whenEnabled,
                         QObject* parent = nullptr);
    ~MacUpdateCoordinator() override;

    const QString& headline() const { return headline_; }
    const QString& detail() const { return detail_; }
    bool busy() const { return busy_; }
    bool canCheckForUpdates() const;
    // A check the user asked for, with the updater's own dialogs.
    void checkForUpdates();

    Updater* updater() const { return updater_.get(); }
    bool hasPendingInstallHandler() const { return static_cast<bool>(pendingInstallHandler_); }
    // Tests replace the pause between looks at the Keep job file.
    void setSleeper(Sleeper sleeper) { sleeper_ = std::move(sleeper); }

    void updaterDidFindValidUpdate(const UpdateItem& item) override;
    void updaterDidDownloadUpdate(const UpdateItem& item) override;
    void updaterFailedToDownloadUpdate(const UpdateItem& item, const QString& errorDescription) override;
    void updaterWillInstallUpdate(const UpdateItem& item) override;
    bool updaterShouldPostponeRelaunch(const UpdateItem& item, std::function<void()> installHandler) override;
    void updaterWillRelaunchApplication() override;
    void updaterDidFinishUpdateCycle(const std::optional<QString>& errorDescription) override;

signals:
    void headlineChanged();
    void detailChanged();
    void busyChanged();
    void canCheckForUpdatesChanged();
    // The updater's cycle ended, with its error when it failed.
    void cycleFinished(const std::optional<QString>& errorDescription);

private:
    // Runs as one of the controller's actions, so the controller owns it like every other task.
    static QCoro::Task<> waitForKeepTransfers(QPointer<MacUpdateCoordinator> self, Sleeper sleeper);
    bool companionHasActiveKeepTransfers() const;
    void setTexts(const QString& headline, const QString& detail);
    void setBusy(bool value);

    QString headline_;
    QString detail_;
    bool busy_ = false;
    QPointer<CompanionController> companion_;
    std::unique_ptr<Updater> updater_;
    std::function<void()> pendingInstallHandler_;
    Sleeper sleeper_;
};

} // namespace kelvane
