#pragma once

#include "updates/update_item.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace kelvane {

// What an updater tells the application while it finds, downloads and installs an update. Every callback
// arrives on the main thread, in this order for one update: found, then downloaded or failed to download;
// after the user chose to install: will install, should postpone relaunch, will relaunch; and at the very
// end of every check, finished.
class UpdaterDelegate {
public:
    virtual ~UpdaterDelegate() = default;

    virtual void updaterDidFindValidUpdate(const UpdateItem& item) = 0;
    virtual void updaterDidDownloadUpdate(const UpdateItem& item) = 0;
    virtual void updaterFailedToDownloadUpdate(const UpdateItem& item, const QString& errorDescription) = 0;
    virtual void updaterWillInstallUpdate(const UpdateItem& item) = 0;
    // Returning true holds the relaunch back until installHandler is called (once); false relaunches now.
    virtual bool updaterShouldPostponeRelaunch(const UpdateItem& item,
                                               std::function<void()> installHandler) = 0;
    virtual void updaterWillRelaunchApplication() = 0;
    // errorDescription is set when the cycle ended with an error.
    virtual void updaterDidFinishUpdateCycle(const std::optional<QString>& errorDescription) = 0;
};

// The updater the application starts once, at start-up, with its delegate. On macOS an adapter over the
// platform's update framework; on Linux our appcast updater.
class Updater : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // The user's automatic-check setting.
    virtual bool automaticallyChecksForUpdates() const = 0;
    // A check that shows nothing until it finds an update.
    virtual void checkForUpdatesInBackground() = 0;
    // False while a check or an update is under way (or updating is impossible for this installation).
    virtual bool canCheckForUpdates() const = 0;
    // A check the user asked for, with the updater's own dialogs.
    virtual void checkForUpdates() = 0;
    // Why this copy can never update itself (a build without update settings, a package-manager
    // installation); nothing when it can.
    virtual std::optional<QString> unavailableReason() const { return std::nullopt; }

signals:
    void canCheckForUpdatesChanged();
};

// Builds the updater, started, with the given delegate.
using UpdaterFactory = std::function<std::unique_ptr<Updater>(UpdaterDelegate& delegate)>;

} // namespace kelvane
