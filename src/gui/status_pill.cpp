/*
 * Shows a companion status as a capsule-shaped widget. The constructor puts a symbol and a label
 * in a horizontal layout, with the symbol sized to the height of the label's font. setStatus maps
 * the status to a colour, a symbol and a text through the presentation helpers and keeps the
 * colour in color_. paintEvent then fills a rounded rectangle behind both children with that
 * colour at reduced opacity.
 */
#include "gui/status_pill.h"

#include "app/status_presentation.h"
#include "gui/semantic_style.h"
#include "gui/symbol_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace kelvane {

namespace {

constexpr qreal capsuleOpacity = 0.12;

} // namespace

StatusPill::StatusPill(QWidget* parent) : QWidget(parent), label_(new QLabel) {
    const QFont font = styledFont(this->font(), TextStyle::callout, QFont::DemiBold);
    symbol_ = new SymbolLabel(QFontMetrics(font).height());
    label_->setFont(font);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 7, 12, 7);
    layout->setSpacing(5);
    layout->addWidget(symbol_);
    layout->addWidget(label_);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Sets color_, the symbol and the text before the first paint, so the capsule never paints
    // with a default colour.
    setStatus(CompanionStatus::checking);
}

void StatusPill::setStatus(CompanionStatus status) {
    // Resolved against the palette at the time of the call; a later palette change recolours
    // nothing until setStatus runs again.
    color_ = semanticColor(statusColor(status), palette());
    symbol_->setSymbol(statusSymbol(status), color_);
    label_->setText(statusLabel(status));
    applyTextColor(label_, color_);
    update();
}

QString StatusPill::label() const {
    return label_->text();
}

QString StatusPill::symbol() const {
    return symbol_->symbol();
}

void StatusPill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = color_;
    // Scales whatever alpha the colour already has. An opaque colour ends at 0.12; a colour at 0.5
    // ends at 0.06.
    fill.setAlphaF(fill.alphaF() * capsuleOpacity);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    // The half-pixel inset keeps the antialiased edge inside the widget. With a radius of half the
    // height, the ends become semicircles: a 30-pixel-high pill gives a 29-pixel capsule with
    // radius 14.5.
    const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = capsule.height() / 2;
    painter.drawRoundedRect(capsule, radius, radius);
}

} // namespace kelvane
