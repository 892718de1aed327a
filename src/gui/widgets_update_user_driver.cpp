/*
 * Shows the updater's questions, messages and download progress as non-modal Qt dialogs. ask and
 * showMessage both open their box through openMessage, which first rejects any message still open,
 * so a pending question then resolves to no. The two questions are coroutines that await the box's
 * finished signal and read which button closed it. The progress dialog is made on the first
 * progress report and kept until it is closed. Dismissing the interface closes both the progress
 * and the message.
 */
#include "gui/widgets_update_user_driver.h"

#include "app/download_progress.h"

#include <QCoro/QCoroSignal>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <algorithm>

namespace kelvane {

namespace {

// Determinate progress runs over 1000 steps.
constexpr int progressSteps = 1000;

QString releaseNotes(const UpdateItem& item) {
    // Inline release-note text wins over the link to the notes; with neither, the details stay
    // empty.
    if (!item.releaseNotesText.isEmpty()) {
        return item.releaseNotesText;
    }
    if (item.releaseNotesAddress.isValid()) {
        return QObject::tr("Release notes: %1").arg(item.releaseNotesAddress.toString());
    }
    return {};
}

} // namespace

WidgetsUpdateUserDriver::WidgetsUpdateUserDriver(QWidget* dialogParent, QObject* parent)
    : QObject(parent), dialogParent_(dialogParent) {}

WidgetsUpdateUserDriver::~WidgetsUpdateUserDriver() {
    closeProgress();
    closeMessage();
}

QCoro::Task<bool> WidgetsUpdateUserDriver::askToInstallUpdate(const UpdateItem& item) {
    return ask(tr("Kelvane %1 is available.").arg(item.displayVersion), releaseNotes(item),
               tr("Install Update"), tr("Remind Me Later"));
}

QCoro::Task<bool> WidgetsUpdateUserDriver::askToInstallAndRelaunch(const UpdateItem& item) {
    // The download is over by this question, so the progress dialog goes first.
    closeProgress();
    return ask(tr("Kelvane %1 is ready to install.").arg(item.displayVersion),
               tr("The update was downloaded and verified. Kelvane relaunches to finish installing it."),
               tr("Install and Relaunch"), tr("Later"));
}

void WidgetsUpdateUserDriver::showNoUpdateFound(const QString& currentVersion) {
    showMessage(tr("You're up to date."),
                tr("Kelvane %1 is the newest version available.").arg(currentVersion));
}

void WidgetsUpdateUserDriver::showUpdateError(const QString& message) {
    // An error ends any download in progress, so its dialog closes before the message shows.
    closeProgress();
    showMessage(tr("The update could not be completed."), message);
}

void WidgetsUpdateUserDriver::showDownloadProgress(qint64 bytesReceived, qint64 bytesTotal) {
    if (!progress_) {
        progress_ = new QProgressDialog(dialogParent_);
        progress_->setWindowTitle(tr("Kelvane"));
        progress_->setLabelText(tr("Downloading the update…"));
        // Without a cancel button, the dialog cannot stop the download.
        progress_->setCancelButton(nullptr);
        progress_->setWindowModality(Qt::NonModal);
        // With auto-close and auto-reset off, reaching the maximum neither hides nor resets the
        // dialog; it stays until closeProgress.
        progress_->setAutoClose(false);
        progress_->setAutoReset(false);
        // A minimum duration of 0 shows the dialog at once rather than after Qt's default delay.
        progress_->setMinimumDuration(0);
        progress_->setAttribute(Qt::WA_DeleteOnClose);
    }
    // When completedSteps gives no count, the range 0..0 shows a busy bar instead of a fraction.
    if (const std::optional<int> done = completedSteps(bytesReceived, bytesTotal, progressSteps)) {
        progress_->setRange(0, progressSteps);
        progress_->setValue(*done);
    } else {
        progress_->setRange(0, 0);
    }
    progress_->show();
}

void WidgetsUpdateUserDriver::dismissUpdateInterface() {
    closeProgress();
    closeMessage();
}

QCoro::Task<bool> WidgetsUpdateUserDriver::ask(const QString& text, const QString& details,
                                               const QString& accept, const QString& decline) {
    QPointer<QMessageBox> box = openMessage(text, details);
    // The accept button is the default, so Enter accepts.
    QPushButton* acceptButton = box->addButton(accept, QMessageBox::AcceptRole);
    box->addButton(decline, QMessageBox::RejectRole);
    box->setDefaultButton(acceptButton);
    box->show();
    // The answer arrives queued, so the box must outlive the wait: it is deleted here, not on closing.
    co_await qCoro(box.data(), &QMessageBox::finished);
    // A box destroyed elsewhere while waiting counts as declined.
    if (!box) {
        co_return false;
    }
    // Any other way of closing the box than the accept button declines.
    const bool accepted = box->clickedButton() == acceptButton;
    // This box has no delete-on-close, so it is deleted here after its clicked button has been
    // read.
    box->deleteLater();
    co_return accepted;
}

void WidgetsUpdateUserDriver::showMessage(const QString& text, const QString& details) {
    QMessageBox* box = openMessage(text, details);
    box->addButton(tr("OK"), QMessageBox::AcceptRole);
    // Plain messages delete themselves on close, since nothing waits on their answer.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
}

QMessageBox* WidgetsUpdateUserDriver::openMessage(const QString& text, const QString& details) {
    // Closing first keeps a single tracked message box, and answers any question still awaited
    // with no.
    closeMessage();
    message_ =
        new QMessageBox(QMessageBox::NoIcon, tr("Kelvane"), text, QMessageBox::NoButton, dialogParent_);
    message_->setInformativeText(details);
    // Non-modal, so the window stays usable while the dialog is up.
    message_->setWindowModality(Qt::NonModal);
    return message_;
}

void WidgetsUpdateUserDriver::closeMessage() {
    if (message_) {
        // Rejecting answers a question still awaited with "no".
        message_->reject();
    }
}

void WidgetsUpdateUserDriver::closeProgress() {
    if (progress_) {
        // The dialog was set to delete on close, so closing also frees it.
        progress_->close();
    }
}

} // namespace kelvane
