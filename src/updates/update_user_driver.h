#pragma once

#include "updates/update_item.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace kelvane {

// The updater's dialogs, behind an interface so the flow runs without widgets: the window shows them as
// dialogs, the command line asks on the terminal, tests answer them directly.
class UpdateUserDriver {
public:
    virtual ~UpdateUserDriver() = default;

    // An update was found: its version and release notes, with "Install Update" (true) and
    // "Remind Me Later" (false).
    virtual QCoro::Task<bool> askToInstallUpdate(const UpdateItem& item) = 0;
    // A check the user asked for found nothing newer than currentVersion.
    virtual void showNoUpdateFound(const QString& currentVersion) = 0;
    // bytesTotal is -1 while the size is unknown.
    virtual void showDownloadProgress(qint64 bytesReceived, qint64 bytesTotal) = 0;
    // The update is downloaded and verified: "Install and Relaunch" (true) or later (false).
    virtual QCoro::Task<bool> askToInstallAndRelaunch(const UpdateItem& item) = 0;
    virtual void showUpdateError(const QString& message) = 0;
    // Whatever the driver still shows of this cycle goes away.
    virtual void dismissUpdateInterface() = 0;
};

} // namespace kelvane
