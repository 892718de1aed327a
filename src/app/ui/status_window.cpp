/*
 * Builds a plain status window over a CompanionController: five word-wrapped, selectable labels
 * stacked above a Refresh Status button. The window keeps no state of its own. render re-reads
 * every text and the busy flag from the controller, and it runs once on construction and again
 * whenever any of eight controller change signals fires. The button only forwards to the
 * controller's refresh.
 */
#include "app/ui/status_window.h"

#include "app/companion_controller.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvane {

StatusWindow::StatusWindow(CompanionController& controller, QWidget* parent)
    : QWidget(parent), controller_(controller), status_(new QLabel), summary_(new QLabel),
      detail_(new QLabel), tailscale_(new QLabel), folders_(new QLabel),
      refresh_(new QPushButton(tr("Refresh Status"))) {
    setWindowTitle(QStringLiteral("Kelvane"));
    auto* layout = new QVBoxLayout(this);
    // The summary label's own font is copied and made bold, so only its weight differs from the
    // other labels.
    QFont headline = summary_->font();
    headline.setBold(true);
    summary_->setFont(headline);
    for (QLabel* label : {status_, summary_, detail_, tailscale_, folders_}) {
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(label);
    }
    layout->addWidget(refresh_, 0, Qt::AlignLeft);
    connect(refresh_, &QPushButton::clicked, this, [this] { controller_.refresh(); });

    for (auto changed :
         {&CompanionController::statusChanged, &CompanionController::summaryChanged,
          &CompanionController::detailChanged, &CompanionController::busyChanged,
          &CompanionController::mediaFolderSummaryChanged, &CompanionController::cookingFolderSummaryChanged,
          &CompanionController::tailscaleSnapshotChanged, &CompanionController::tailscaleServeReadyChanged}) {
        // Each signal triggers a full render rather than an update of one label, so adding a
        // signal to this list is enough to keep a new text current.
        connect(&controller_, changed, this, &StatusWindow::render);
    }
    render();
    resize(520, 260);
}

void StatusWindow::render() {
    status_->setText(statusLabel(controller_.status()));
    summary_->setText(controller_.summary());
    detail_->setText(controller_.detail());
    tailscale_->setText(controller_.tailscaleSummary() + QStringLiteral("\n") +
                        controller_.tailscaleDetail());
    folders_->setText(tr("Media folders: %1\nCooking folder: %2")
                          .arg(controller_.mediaFolderSummary(), controller_.cookingFolderSummary()));
    // Disabled while the controller is busy, so this button cannot ask for a refresh during a
    // running action.
    refresh_->setEnabled(!controller_.busy());
}

} // namespace kelvane
