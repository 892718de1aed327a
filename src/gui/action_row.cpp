/*
 * Lays out the main and service buttons and a thin progress bar in one row. The caller sets the
 * button texts and symbols. The bar's look comes from two flags, busy and downloading, plus the
 * last byte counts, and showProgress recomputes it after every change to them.
 */
#include "gui/action_row.h"

#include "app/download_progress.h"
#include "gui/semantic_style.h"
#include "gui/styled_buttons.h"
#include "gui/symbol_icons.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>

namespace kelvane {

namespace {

constexpr int largeButtonHeight = 32;
// The bar's determinate range, a finer scale than whole percent.
constexpr int progressSteps = 1000;

constexpr int buttonSymbolSize = 16;

void showAction(QPushButton* button, const QString& label, const QString& symbol) {
    button->setText(literalButtonText(label));
    // The symbol name is stored on the button, so the tinted icon is rebuilt only when it changes.
    if (button->property("symbol").toString() != symbol) {
        button->setProperty("symbol", symbol);
        // Drawn in the button's own text colour, as a symbol inside a label is.
        button->setIcon(QIcon(tintedSymbol(symbol, button->palette().color(QPalette::ButtonText),
                                           buttonSymbolSize, button->devicePixelRatioF())));
    }
}

} // namespace

ActionRow::ActionRow(QWidget* parent)
    : QWidget(parent), main_(new ProminentButton), service_(new QPushButton), progress_(new QProgressBar) {
    main_->setDefault(true);
    for (QPushButton* button : {main_, service_}) {
        button->setMinimumHeight(largeButtonHeight);
        button->setIconSize(QSize(buttonSymbolSize, buttonSymbolSize));
    }
    progress_->setTextVisible(false);
    progress_->setMaximumWidth(160);
    progress_->setMaximumHeight(8);
    progress_->hide();

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(main_);
    row->addWidget(service_);
    row->addWidget(progress_);
    row->addStretch();
}

void ActionRow::setMainAction(const QString& label, const QString& symbol) {
    showAction(main_, label, symbol);
}

void ActionRow::setServiceAction(bool shown, const QString& label, const QString& symbol) {
    showAction(service_, label, symbol);
    // The text is updated even while the button is hidden, so it is already right when the button
    // appears.
    service_->setVisible(shown);
}

void ActionRow::setButtonsEnabled(bool enabled) {
    main_->setEnabled(enabled);
    service_->setEnabled(enabled);
}

void ActionRow::setWork(bool busy) {
    busy_ = busy;
    if (!busy) {
        // A download belongs to the action that ran it.
        downloading_ = false;
    }
    showProgress();
}

void ActionRow::setDownloadProgress(qint64 bytesReceived, qint64 bytesTotal) {
    downloading_ = true;
    received_ = bytesReceived;
    total_ = bytesTotal;
    showProgress();
}

void ActionRow::showProgress() {
    // While a download runs and completedSteps gives a value, the bar shows that fill. Otherwise
    // the range is 0 to 0, which QProgressBar draws as a busy indicator.
    const std::optional<int> done = completedSteps(received_, total_, progressSteps);
    if (downloading_ && done) {
        progress_->setRange(0, progressSteps);
        progress_->setValue(*done);
    } else {
        progress_->setRange(0, 0);
    }
    // Download progress alone can show the bar, even before setWork marks the row busy.
    progress_->setVisible(busy_ || downloading_);
}

} // namespace kelvane
