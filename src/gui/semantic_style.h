#pragma once

#include "app/status_presentation.h"

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

class QWidget;

namespace kelvane {

// The platform's semantic text styles and colours, as the window draws them with Qt's widgets.

enum class TextStyle { title2, title3, body, callout, caption };

QFont styledFont(const QFont& base, TextStyle style, QFont::Weight weight = QFont::Normal);
// The weight of the face `font`'s family draws `weight` with: `weight` itself where the family has a face
// of that weight, otherwise the nearest face's, so that texts drawn with the same face share one font.
QFont::Weight drawnWeight(const QFont& font, QFont::Weight weight);
void applyTextStyle(QWidget* widget, TextStyle style, QFont::Weight weight = QFont::Normal);

QColor semanticColor(SemanticColor color, const QPalette& palette);
QColor secondaryTextColor(const QPalette& palette);
QColor tertiaryTextColor(const QPalette& palette);
void applyTextColor(QWidget* widget, const QColor& color);

// The pixel size Qt gives `font` on the primary screen, without loading the font.
int pixelSizeOf(const QFont& font);
// The point size of an icon drawn in the second-level title style.
int title2SymbolSize(const QFont& base);

// A button's text is taken literally: "Install & Start" must not become a mnemonic.
QString literalButtonText(QString text);

// Text must stay readable on what it is drawn on: 4.5:1 between text and background, as accessibility
// guidelines ask of body text.
constexpr double readableContrast = 4.5;
// The contrast ratio between two opaque colours, from 1 (same luminance) to 21 (black on white).
double contrastRatio(const QColor& first, const QColor& second);
// `color`, made darker or lighter (whichever moves it away from `against`) until its contrast with
// `against` reaches `ratio`.
QColor withContrast(const QColor& color, const QColor& against, double ratio = readableContrast);

// The accent colour as links draw it on the window background.
QColor linkColor(const QPalette& palette);
// The prominent button's fill: the accent colour, deepened until its text reads clearly on it.
QColor prominentFill(const QPalette& palette);

} // namespace kelvane
