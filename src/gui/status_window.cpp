/*
 * Gives a plain status window over a CompanionController: labels for the status, summary, detail,
 * private network and folders, and a row of buttons that call the controller. Each change signal
 * listed in the constructor re-runs render, which rereads every value from the controller, so the
 * labels hold no state of their own. Errors arrive through showingErrorChanged. showErrorWhenAsked
 * then opens a single message box and tells the controller to dismiss the error once the box
 * finishes.
 */
#include "gui/status_window.h"

#include "app/companion_controller.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvane {

StatusWindow::StatusWindow(CompanionController& controller, QWidget* parent)
    : QWidget(parent), controller_(controller), status_(new QLabel), summary_(new QLabel),
      detail_(new QLabel), tailscale_(new QLabel), folders_(new QLabel),
      refresh_(new QPushButton(tr("Refresh Status"))), addMediaFolder_(new QPushButton(tr("Add Folder…"))),
      chooseCookingFolder_(new QPushButton(tr("Choose Folder…"))),
      openLogs_(new QPushButton(tr("Open Logs"))) {
    setWindowTitle(QStringLiteral("Kelvane"));
    auto* layout = new QVBoxLayout(this);
    QFont headline = summary_->font();
    headline.setBold(true);
    summary_->setFont(headline);
    // Every label wraps and lets the user select its text so it can be copied.
    for (QLabel* label : {status_, summary_, detail_, tailscale_, folders_}) {
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(label);
    }
    auto* buttons = new QHBoxLayout;
    for (QPushButton* button : {addMediaFolder_, chooseCookingFolder_, refresh_, openLogs_}) {
        buttons->addWidget(button);
    }
    buttons->addStretch();
    layout->addLayout(buttons);
    // Refresh goes through startAction, while the folder and log buttons call the controller
    // directly.
    connect(refresh_, &QPushButton::clicked, this,
            [this] { controller_.startAction(&CompanionController::refresh); });
    connect(addMediaFolder_, &QPushButton::clicked, this, [this] { controller_.chooseMediaFolder(); });
    connect(chooseCookingFolder_, &QPushButton::clicked, this, [this] { controller_.chooseCookingFolder(); });
    connect(openLogs_, &QPushButton::clicked, this, [this] { controller_.openLogs(); });
    connect(&controller_, &CompanionController::showingErrorChanged, this, &StatusWindow::showErrorWhenAsked);

    // All these signals lead to the same full render; busyChanged is what enables and disables the
    // folder buttons.
    for (auto changed :
         {&CompanionController::statusChanged, &CompanionController::summaryChanged,
          &CompanionController::detailChanged, &CompanionController::busyChanged,
          &CompanionController::mediaFolderSummaryChanged, &CompanionController::cookingFolderSummaryChanged,
          &CompanionController::tailscaleSnapshotChanged, &CompanionController::tailscaleServeReadyChanged}) {
        connect(&controller_, changed, this, &StatusWindow::render);
    }
    // Renders once here, so the window shows the current state before any signal fires.
    render();
    resize(520, 260);
}

void StatusWindow::render() {
    status_->setText(statusLabel(controller_.status()));
    summary_->setText(controller_.summary());
    detail_->setText(controller_.detail());
    // The network summary and detail share one label, one per line.
    tailscale_->setText(controller_.tailscaleSummary() + QStringLiteral("\n") +
                        controller_.tailscaleDetail());
    folders_->setText(tr("Media folders: %1\nCooking folder: %2")
                          .arg(controller_.mediaFolderSummary(), controller_.cookingFolderSummary()));
    // Only the two folder buttons follow busy; Refresh and Open Logs stay enabled.
    addMediaFolder_->setEnabled(!controller_.busy());
    chooseCookingFolder_->setEnabled(!controller_.busy());
}

void StatusWindow::showErrorWhenAsked() {
    // Returns when no error is shown or a box is already open, so a second signal while the box is
    // up opens nothing new.
    if (!controller_.showingError() || alert_ != nullptr) {
        return;
    }
    // The text is read once, when the box opens; a later change to the message does not update the
    // open box.
    alert_ = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Kelvane"), controller_.errorMessage(),
                             QMessageBox::NoButton, this);
    // RejectRole makes Escape and the close button end the box the same way as OK, so each close
    // reaches finished.
    alert_->addButton(tr("OK"), QMessageBox::RejectRole);
    // The box deletes itself on close; alert_ is cleared in the finished handler so it never
    // points at a deleted box.
    alert_->setAttribute(Qt::WA_DeleteOnClose);
    connect(alert_, &QMessageBox::finished, this, [this] {
        // Cleared before dismissError, so a showingErrorChanged emitted from dismissError finds no
        // box open and can open a new one.
        alert_ = nullptr;
        controller_.dismissError();
    });
    alert_->open();
}

} // namespace kelvane
