#include "gui/symbol_icons.h"

#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>
#include <array>

namespace kelvane {

namespace {

constexpr std::array symbolNames{
    "arrow.triangle.2.circlepath",
    "square.and.arrow.down",
    "arrow.triangle.2.circlepath.circle.fill",
    "network.slash",
    "checkmark.circle.fill",
    "exclamationmark.circle",
    "rectangle.portrait.and.arrow.right",
    "wrench.and.screwdriver",
    "play.fill",
    "exclamationmark.shield",
    "lock.shield.fill",
    "arrow.down.app.fill",
};

QString symbolPath(const QString& symbol) {
    return QStringLiteral(":/kelvane/symbols/%1.svg").arg(symbol);
}

} // namespace

QStringList knownSymbols() {
    QStringList symbols;
    for (const char* name : symbolNames) {
        symbols.append(QLatin1String(name));
    }
    return symbols;
}

QIcon symbolIcon(const QString& symbol) {
    if (!knownSymbols().contains(symbol)) {
        return {};
    }
    return QIcon(symbolPath(symbol));
}

namespace {
QPixmap drawTintedSymbol(const QString& symbol, const QColor& color, int pixelSize, qreal devicePixelRatio);
} // namespace

QPixmap tintedSymbol(const QString& symbol, const QColor& color, int pixelSize, qreal devicePixelRatio) {
    // The window redraws its symbols on every change of state; each drawing renders an SVG, so the few
    // (symbol, colour, size) combinations it uses are drawn once and kept in Qt's pixmap cache.
    const QString key =
        QStringLiteral("%1 %2 %3 %4").arg(symbol).arg(color.rgba()).arg(pixelSize).arg(devicePixelRatio);
    QPixmap picture;
    if (QPixmapCache::find(key, &picture)) {
        return picture;
    }
    picture = drawTintedSymbol(symbol, color, pixelSize, devicePixelRatio);
    QPixmapCache::insert(key, picture);
    return picture;
}

namespace {

// Drawn with the SVG renderer itself rather than through QIcon, which would first load Qt's icon engine
// plugin: one shared object less to find and map before the window's first paint.
QPixmap drawTintedSymbol(const QString& symbol, const QColor& color, int pixelSize, qreal devicePixelRatio) {
    const int devicePixels = qRound(pixelSize * devicePixelRatio);
    QPixmap picture(devicePixels, devicePixels);
    picture.fill(Qt::transparent);
    if (knownSymbols().contains(symbol)) {
        QSvgRenderer drawing(symbolPath(symbol));
        QPainter painter(&picture);
        drawing.render(&painter, QRectF(picture.rect()));
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(picture.rect(), color);
    }
    picture.setDevicePixelRatio(devicePixelRatio);
    return picture;
}

} // namespace

QPixmap applicationIconPicture(int pixelSize, qreal devicePixelRatio) {
    const int devicePixels = qRound(pixelSize * devicePixelRatio);
    QPixmap picture(devicePixels, devicePixels);
    picture.fill(Qt::transparent);
    {
        QSvgRenderer drawing(QStringLiteral(":/kelvane/kelvane.svg"));
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        drawing.render(&painter, QRectF(picture.rect()));
    }
    picture.setDevicePixelRatio(devicePixelRatio);
    return picture;
}

QIcon applicationIcon() {
    // The sizes desktops ask a window for: the task switcher's, the title bar's and the panel's.
    QIcon icon;
    for (const int size : {16, 32, 64, 128}) {
        icon.addPixmap(applicationIconPicture(size, 1.0));
    }
    return icon;
}

} // namespace kelvane
