#include "gui/footer_row.h"

#include "gui/semantic_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace kelvane {

FooterRow::FooterRow(QWidget* parent)
    : QWidget(parent), refresh_(new QPushButton(tr("Refresh Status"))),
      openLogs_(new QPushButton(tr("Open Logs"))), version_(new QLabel) {
    for (QPushButton* button : {refresh_, openLogs_}) {
        button->setFlat(true);
        styleAsLink(button);
    }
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

void FooterRow::setVersion(const QString& version) {
    version_->setText(tr("Version %1 · Settings stay on this Mac").arg(version));
}

} // namespace kelvane
