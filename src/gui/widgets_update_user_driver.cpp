#include "gui/widgets_update_user_driver.h"

namespace kelvane {

WidgetsUpdateUserDriver::WidgetsUpdateUserDriver(QWidget* parent) : parent_(parent) {}

QCoro::Task<bool> WidgetsUpdateUserDriver::askToInstallUpdate(const UpdateItem&) {
    co_return false;
}

void WidgetsUpdateUserDriver::showNoUpdateFound(const QString&) {}

void WidgetsUpdateUserDriver::showDownloadProgress(qint64, qint64) {}

QCoro::Task<bool> WidgetsUpdateUserDriver::askToInstallAndRelaunch(const UpdateItem&) {
    co_return false;
}

void WidgetsUpdateUserDriver::showUpdateError(const QString&) {}

void WidgetsUpdateUserDriver::dismissUpdateInterface() {}

} // namespace kelvane
