#pragma once

#include <QColor>
#include <QLabel>
#include <QString>

namespace kelvane {

// One symbol in one colour. The symbol's name stays readable as the dynamic property "symbol" and its
// colour as "symbolColor", whatever picture the desktop's theme supplies.
class SymbolLabel : public QLabel {
    Q_OBJECT

public:
    explicit SymbolLabel(int pixelSize, QWidget* parent = nullptr);

    void setSymbol(const QString& symbol, const QColor& color);
    QString symbol() const { return symbol_; }
    QColor color() const { return color_; }

private:
    void redraw();

    int pixelSize_;
    QString symbol_;
    QColor color_;
};

} // namespace kelvane
