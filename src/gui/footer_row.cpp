/*
 * Lays out the two link buttons at the left and the version label at the right of one row. A
 * stretch between them takes the spare width. setVersionLine changes only the label's text.
 */
#include "gui/footer_row.h"

#include "gui/semantic_style.h"
#include "gui/styled_buttons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace kelvane {

FooterRow::FooterRow(QWidget* parent)
    : QWidget(parent), refresh_(new LinkButton(tr("Refresh Status"))),
      openLogs_(new LinkButton(tr("Open Logs"))), version_(new QLabel) {
    // Plain text means the version line is shown as written and never read as markup.
    version_->setTextFormat(Qt::PlainText);
    applyTextStyle(version_, TextStyle::caption);
    applyTextColor(version_, tertiaryTextColor(palette()));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(18);
    row->addWidget(refresh_);
    row->addWidget(openLogs_);
    row->addStretch();
    row->addWidget(version_);
}

void FooterRow::setVersionLine(const QString& line) {
    version_->setText(line);
}

} // namespace kelvane
