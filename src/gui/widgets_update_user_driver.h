/*
 * Declares the widget-based implementation of the updater's user driver. Each UpdateUserDriver
 * override shows a question, a message or download progress as a dialog, and the two questions
 * resolve as coroutines.
 */
#pragma once

#include "updates/update_user_driver.h"

class QWidget;

namespace kelvane {

// The updater's dialogs as widgets.
class WidgetsUpdateUserDriver : public UpdateUserDriver {
public:
    explicit WidgetsUpdateUserDriver(QWidget* parent = nullptr);

    QCoro::Task<bool> askToInstallUpdate(const UpdateItem& item) override;
    void showNoUpdateFound(const QString& currentVersion) override;
    void showDownloadProgress(qint64 bytesReceived, qint64 bytesTotal) override;
    QCoro::Task<bool> askToInstallAndRelaunch(const UpdateItem& item) override;
    void showUpdateError(const QString& message) override;
    void dismissUpdateInterface() override;

private:
    QWidget* parent_;
};

} // namespace kelvane
