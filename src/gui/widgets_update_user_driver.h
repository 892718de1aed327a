#pragma once

#include "updates/update_user_driver.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QProgressDialog>

class QWidget;

namespace kelvane {

// The updater's dialogs as windows that never block the event loop: each question is opened and awaited,
// so the window stays live while it waits for an answer.
class WidgetsUpdateUserDriver : public QObject, public UpdateUserDriver {
    Q_OBJECT

public:
    // Dialogs are shown over `dialogParent` (none: as windows of their own).
    explicit WidgetsUpdateUserDriver(QWidget* dialogParent = nullptr, QObject* parent = nullptr);
    ~WidgetsUpdateUserDriver() override;

    QCoro::Task<bool> askToInstallUpdate(const UpdateItem& item) override;
    void showNoUpdateFound(const QString& currentVersion) override;
    void showDownloadProgress(qint64 bytesReceived, qint64 bytesTotal) override;
    QCoro::Task<bool> askToInstallAndRelaunch(const UpdateItem& item) override;
    void showUpdateError(const QString& message) override;
    void dismissUpdateInterface() override;

    // What is on screen now, for whoever needs to answer it.
    QMessageBox* message() const { return message_; }
    QProgressDialog* progressDialog() const { return progress_; }

private:
    QCoro::Task<bool> ask(const QString& text, const QString& details, const QString& accept,
                          const QString& decline);
    void showMessage(const QString& text, const QString& details);
    QMessageBox* openMessage(const QString& text, const QString& details);
    void closeMessage();
    void closeProgress();

    QPointer<QWidget> dialogParent_;
    QPointer<QMessageBox> message_;
    QPointer<QProgressDialog> progress_;
};

} // namespace kelvane
