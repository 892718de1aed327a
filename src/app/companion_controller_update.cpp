#include "app/companion_controller.h"
#include "state/keep_transfers.h"

#include <QDateTime>
#include <QFile>

namespace kelvane {

bool CompanionController::hasActiveKeepTransfers() const {
    return kelvane::hasActiveKeepTransfers(layout_);
}

void CompanionController::markApprovedUpdateRestart() {
    try {
        writeApprovedRestartMarker(layout_, currentVersion(), QDateTime::currentDateTimeUtc());
    } catch (const std::exception& error) {
        reportError(userFacingDescription(error));
    }
}

QCoro::Task<> CompanionController::finishApprovedUpdateIfNeeded() {
    const QString marker = approvedRestartMarkerPath(layout_);
    if (!QFile::exists(marker)) {
        co_return;
    }
    co_await refresh();
    if (serviceNeedsUpdate_) {
        co_await installAndStart();
    }
    // The marker is consumed whatever happened, so a failed reinstall is not retried at every launch.
    QFile::remove(marker);
}

} // namespace kelvane
