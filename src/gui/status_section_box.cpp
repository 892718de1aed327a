/*
 * Builds a titled group box laid out as one row. On the left is a fixed-width column with the
 * symbol at its top. In the middle is a stretching column holding the headline, the detail and a
 * hidden busy bar. On the right is a button aligned to the top. The setters only forward to these
 * child widgets; none of them changes the layout.
 */
#include "gui/status_section_box.h"

#include "gui/semantic_style.h"
#include "gui/symbol_label.h"
#include "gui/wrapping_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvane {

namespace {

constexpr int symbolColumnWidth = 28;

} // namespace

StatusSectionBox::StatusSectionBox(const QString& title, QWidget* parent)
    : QGroupBox(title, parent), symbol_(new SymbolLabel(title2SymbolSize(font()))),
      headline_(new WrappingLabel), detail_(new WrappingLabel), work_(new QProgressBar),
      button_(new QPushButton) {
    // Both lines can carry outside text (Tailscale's messages, the updater's errors): never markup.
    applyTextStyle(headline_, TextStyle::body, QFont::Medium);
    applyTextStyle(detail_, TextStyle::callout);
    // The detail takes the palette's secondary text colour at construction, so it reads as
    // subordinate to the headline.
    applyTextColor(detail_, secondaryTextColor(palette()));
    detail_->setSelectableByMouse();
    // A range of 0 to 0 makes QProgressBar show a busy animation rather than a fraction.
    work_->setRange(0, 0);
    work_->setTextVisible(false);
    work_->setMaximumHeight(6);
    // Stays hidden until setWorking(true), so an idle box leaves no gap under the detail.
    work_->hide();
    button_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    auto* symbolColumn = new QVBoxLayout;
    symbolColumn->setContentsMargins(0, 0, 0, 0);
    symbolColumn->addWidget(symbol_, 0, Qt::AlignHCenter | Qt::AlignTop);
    auto* symbolHolder = new QWidget;
    // At least 28 pixels wide, so boxes with smaller symbols still line up their texts; a wider
    // symbol widens its own column.
    symbolHolder->setFixedWidth(qMax(symbolColumnWidth, symbol_->width()));
    symbolHolder->setLayout(symbolColumn);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(headline_);
    texts->addWidget(detail_);
    texts->addWidget(work_);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(0);
    row->addWidget(symbolHolder, 0, Qt::AlignTop);
    row->addSpacing(14);
    // Stretch 1 lets the texts take all spare width while the fixed-size button keeps its width.
    row->addLayout(texts, 1);
    row->addSpacing(16);
    row->addWidget(button_, 0, Qt::AlignTop);
}

void StatusSectionBox::setSymbol(const QString& symbol, const QColor& color) {
    symbol_->setSymbol(symbol, color);
}

void StatusSectionBox::setHeadline(const QString& headline) {
    headline_->setText(headline);
}

void StatusSectionBox::setDetail(const QString& detail) {
    detail_->setText(detail);
}

void StatusSectionBox::setButtonText(const QString& text) {
    button_->setText(literalButtonText(text));
}

void StatusSectionBox::setWorking(bool working) {
    // Showing or hiding the bar reflows the text column, so the box grows or shrinks by the bar's
    // height.
    work_->setVisible(working);
}

} // namespace kelvane
