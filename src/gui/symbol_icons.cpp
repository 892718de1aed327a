#include "gui/symbol_icons.h"

#include <QPainter>
#include <QPixmapCache>
#include <array>

namespace kelvane {

namespace {

struct SymbolMapping {
    const char* symbol;
    const char* themeName;
};

// Adwaita's symbolic icons are single-colour, so they take the status colour like the platform's symbols.
constexpr std::array symbolMappings{
    SymbolMapping{"arrow.triangle.2.circlepath", "view-refresh-symbolic"},
    SymbolMapping{"square.and.arrow.down", "folder-download-symbolic"},
    SymbolMapping{"arrow.triangle.2.circlepath.circle.fill", "software-update-available-symbolic"},
    SymbolMapping{"network.slash", "network-offline-symbolic"},
    SymbolMapping{"checkmark.circle.fill", "emblem-ok-symbolic"},
    SymbolMapping{"exclamationmark.circle", "dialog-warning-symbolic"},
    SymbolMapping{"rectangle.portrait.and.arrow.right", "web-browser-symbolic"},
    SymbolMapping{"wrench.and.screwdriver", "applications-engineering-symbolic"},
    SymbolMapping{"play.fill", "media-playback-start-symbolic"},
    SymbolMapping{"exclamationmark.shield", "security-low-symbolic"},
    SymbolMapping{"lock.shield.fill", "security-high-symbolic"},
    SymbolMapping{"arrow.down.app.fill", "system-software-install-symbolic"},
};

const SymbolMapping* mappingFor(const QString& symbol) {
    for (const SymbolMapping& mapping : symbolMappings) {
        if (symbol == QLatin1String(mapping.symbol)) {
            return &mapping;
        }
    }
    return nullptr;
}

// Desktops without a theme of their own (a bare X server, the offscreen platform) still find Adwaita.
void useAdwaitaWhenNoThemeIsSet() {
    static const bool done = [] {
        if (QIcon::fallbackThemeName().isEmpty()) {
            QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
        }
        return true;
    }();
    Q_UNUSED(done);
}

} // namespace

QStringList knownSymbols() {
    QStringList symbols;
    for (const SymbolMapping& mapping : symbolMappings) {
        symbols.append(QLatin1String(mapping.symbol));
    }
    return symbols;
}

QString themeIconName(const QString& symbol) {
    const SymbolMapping* mapping = mappingFor(symbol);
    return mapping != nullptr ? QLatin1String(mapping->themeName) : QString();
}

QIcon bundledSymbolIcon(const QString& symbol) {
    if (mappingFor(symbol) == nullptr) {
        return {};
    }
    return QIcon(QStringLiteral(":/kelvane/symbols/%1.svg").arg(symbol));
}

QIcon symbolIcon(const QString& symbol) {
    useAdwaitaWhenNoThemeIsSet();
    const QString name = themeIconName(symbol);
    if (name.isEmpty()) {
        return {};
    }
    return QIcon::fromTheme(name, bundledSymbolIcon(symbol));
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

QPixmap drawTintedSymbol(const QString& symbol, const QColor& color, int pixelSize, qreal devicePixelRatio) {
    const QIcon icon = symbolIcon(symbol);
    const int devicePixels = qRound(pixelSize * devicePixelRatio);
    QPixmap picture(devicePixels, devicePixels);
    picture.fill(Qt::transparent);
    if (icon.isNull()) {
        picture.setDevicePixelRatio(devicePixelRatio);
        return picture;
    }
    {
        QPainter painter(&picture);
        icon.paint(&painter, picture.rect());
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(picture.rect(), color);
    }
    picture.setDevicePixelRatio(devicePixelRatio);
    return picture;
}

} // namespace

QIcon applicationIcon() {
    return QIcon(QStringLiteral(":/kelvane/kelvane.svg"));
}

} // namespace kelvane
