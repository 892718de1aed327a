#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

namespace kelvane {

// The window names its icons by system symbol names ("checkmark.circle.fill"). Each is drawn from the
// desktop's freedesktop icon theme, or from a drawing of our own when the theme lacks it, so no icon is
// ever an empty square.

// Every symbol name the window uses.
QStringList knownSymbols();
// The freedesktop icon name standing for `symbol`; empty for a name we do not know.
QString themeIconName(const QString& symbol);
// Our own drawing of `symbol`; a null icon for a name we do not know.
QIcon bundledSymbolIcon(const QString& symbol);
// The theme's icon, falling back to our own drawing.
QIcon symbolIcon(const QString& symbol);
// The symbol as a one-colour picture, the way the platform draws symbols in a text colour.
QPixmap tintedSymbol(const QString& symbol, const QColor& color, int pixelSize, qreal devicePixelRatio);
// The application's icon.
QIcon applicationIcon();

} // namespace kelvane
