/*
 * Shows one symbol as a tinted pixmap at a fixed square size. setSymbol redraws only when the
 * symbol or colour changes, and mirrors both into dynamic properties.
 */
#include "gui/symbol_label.h"

#include "gui/symbol_icons.h"

namespace kelvane {

SymbolLabel::SymbolLabel(int pixelSize, QWidget* parent) : QLabel(parent), pixelSize_(pixelSize) {
    // Fixed to the requested size so the layout does not depend on the picture.
    setFixedSize(pixelSize, pixelSize);
    setAlignment(Qt::AlignCenter);
}

void SymbolLabel::setSymbol(const QString& symbol, const QColor& color) {
    if (symbol == symbol_ && color == color_) {
        return;
    }
    symbol_ = symbol;
    color_ = color;
    setProperty("symbol", symbol);
    setProperty("symbolColor", color);
    redraw();
}

void SymbolLabel::redraw() {
    // Uses the device pixel ratio at the time of the call, so the cached picture matches the
    // current screen's density.
    setPixmap(tintedSymbol(symbol_, color_, pixelSize_, devicePixelRatioF()));
}

} // namespace kelvane
