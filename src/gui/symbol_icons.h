#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

namespace kelvane {

// The window names its icons by system symbol names ("checkmark.circle.fill") and draws each from a
// drawing of our own. Not from the desktop's icon theme: its nearest icons lose the meaning ("needs
// repair" would look like "connected" under Adwaita). The theme still serves the dialogs' generic icons.

// Every symbol name the window uses.
QStringList knownSymbols();
// Our own drawing of `symbol`; a null icon for a name we do not know.
QIcon symbolIcon(const QString& symbol);
// The symbol as a one-colour picture, the way the platform draws symbols in a text colour.
QPixmap tintedSymbol(const QString& symbol, const QColor& color, int pixelSize, qreal devicePixelRatio);
// The application's icon, drawn at `pixelSize` device-independent pixels.
QPixmap applicationIconPicture(int pixelSize, qreal devicePixelRatio);
// The application's icon at the sizes desktops show a window's icon.
QIcon applicationIcon();

} // namespace kelvane
