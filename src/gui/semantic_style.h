#pragma once

#include "app/status_presentation.h"

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

class QAbstractButton;
class QWidget;

namespace kelvane {

// The platform's semantic text styles and colours, as the window draws them with Qt's widgets.

enum class TextStyle { title2, title3, body, callout, caption };

QFont styledFont(const QFont& base, TextStyle style, QFont::Weight weight = QFont::Normal);
void applyTextStyle(QWidget* widget, TextStyle style, QFont::Weight weight = QFont::Normal);

QColor semanticColor(SemanticColor color, const QPalette& palette);
QColor secondaryTextColor(const QPalette& palette);
QColor tertiaryTextColor(const QPalette& palette);
void applyTextColor(QWidget* widget, const QColor& color);

// The point size of an icon drawn in the second-level title style.
int title2SymbolSize(const QFont& base);

// A button's text is taken literally: "Install & Start" must not become a mnemonic.
QString literalButtonText(QString text);

// A button drawn as a link, as the footer's are.
void styleAsLink(QAbstractButton* button);
// The one prominent button, filled with the accent colour.
void styleAsProminent(QAbstractButton* button);

} // namespace kelvane
