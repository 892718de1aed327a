/*
 * Tests the symbol icons. Each known symbol must give a non-empty icon. `tintedSymbol` must match
 * a reference rendered straight from the bundled SVG and filled with the asked colour through
 * SourceIn composition, both with no desktop icon theme and under Adwaita. The theme rows swap
 * QIcon's theme name and search paths through the `IconTheme` guard, which puts them back when the
 * test ends, and they clear the pixmap cache first so a picture drawn under another theme cannot
 * come back. Unknown names must give a null icon, and the application icon must draw at two sizes.
 */
#include "gui/symbol_icons.h"

#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>
#include <gtest/gtest.h>
#include <tuple>

namespace kelvane {
namespace {

// Whether any pixel of the picture is drawn at all.
bool drawsSomething(const QPixmap& picture) {
    // Converting to ARGB32 lets qAlpha read every pixel the same way whatever format the pixmap
    // had; a zero-sized picture, or one whose every pixel is fully transparent, counts as empty.
    const QImage image = picture.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > 0) {
                return true;
            }
        }
    }
    return false;
}

class Symbol : public ::testing::TestWithParam<QString> {};

// Our drawing of the symbol, rendered straight from its SVG and tinted, as the window should show it.
QImage ourDrawing(const QString& symbol, const QColor& color, int size) {
    QImage picture(size, size, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    // The resource path uses the symbol name as given, so a name with dots such as a.b looks for
    // a.b.svg.
    QSvgRenderer drawing(QStringLiteral(":/kelvane/symbols/%1.svg").arg(symbol));
    EXPECT_TRUE(drawing.isValid()) << symbol.toStdString();
    QPainter painter(&picture);
    drawing.render(&painter, QRectF(0, 0, size, size));
    // SourceIn keeps the alpha the SVG left in each pixel and replaces its colour with the fill,
    // so drawn pixels take the asked colour at their own coverage and transparent ones stay
    // transparent.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(picture.rect(), color);
    return picture;
}

// Sets a desktop icon theme for one test and puts the previous one back.
class IconTheme {
public:
    // The current theme name and search paths are saved before anything changes, so the destructor
    // can restore both even when an assertion ends the test early.
    explicit IconTheme(const QString& name)
        : previous_(QIcon::themeName()), paths_(QIcon::themeSearchPaths()) {
        // The system icon folder is appended, so search paths already set keep their precedence.
        QIcon::setThemeSearchPaths(paths_ + QStringList{QStringLiteral("/usr/share/icons")});
        QIcon::setThemeName(name);
    }
    ~IconTheme() {
        QIcon::setThemeName(previous_);
        QIcon::setThemeSearchPaths(paths_);
    }
    // Copying is deleted so that one saved state is restored by exactly one guard.
    IconTheme(const IconTheme&) = delete;
    IconTheme& operator=(const IconTheme&) = delete;

private:
    QString previous_;
    QStringList paths_;
};

TEST_P(Symbol, HasADrawingOfOurOwn) {
    const QIcon icon = symbolIcon(GetParam());
    ASSERT_FALSE(icon.isNull());
    EXPECT_TRUE(drawsSomething(icon.pixmap(16, 16))) << "the drawing is empty";
}

struct ThemeCase {
    const char* name;
    const char* theme; // a desktop icon theme installed on this machine, or none
};

class SymbolUnderTheme : public ::testing::TestWithParam<std::tuple<QString, ThemeCase>> {};

TEST_P(SymbolUnderTheme, IsOurDrawingWhateverTheDesktopsTheme) {
    const auto& [symbol, theme] = GetParam();
    const IconTheme desktopTheme(QString::fromUtf8(theme.theme));
    // An empty name means no desktop theme. A named theme must provide a well-known icon, so a
    // theme missing from this machine fails the test instead of silently passing as the no-theme
    // case.
    if (theme.theme[0] != '\0') {
        ASSERT_TRUE(QIcon::hasThemeIcon(QStringLiteral("dialog-warning-symbolic")))
            << "theme " << theme.theme << " is absent";
    }
    // Drawn afresh under this theme, not handed back from an earlier test's drawing.
    QPixmapCache::clear();
    const QColor colour(0x12, 0x34, 0x56);
    const QImage shown =
        tintedSymbol(symbol, colour, 32, 1.0).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The tinted pixmap was converted to the reference's premultiplied format above so the two
    // images are compared in the same format.
    EXPECT_EQ(shown, ourDrawing(symbol, colour, 32));
}

INSTANTIATE_TEST_SUITE_P(Themes, SymbolUnderTheme,
                         ::testing::Combine(::testing::ValuesIn(knownSymbols()),
                                            ::testing::Values(ThemeCase{"NoTheme", ""},
                                                              ThemeCase{"Adwaita", "Adwaita"})),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so symbol
                             // a.b under the Adwaita row becomes a_b_Adwaita.
                             QString name = std::get<0>(info.param) + QLatin1Char('_') +
                                            QLatin1String(std::get<1>(info.param).name);
                             return name.replace(QLatin1Char('.'), QLatin1Char('_')).toStdString();
                         });

TEST_P(Symbol, IsDrawnInTheAskedColour) {
    const QColor green(0x28, 0xa7, 0x45);
    const QImage picture = tintedSymbol(GetParam(), green, 24, 1.0).toImage();
    ASSERT_EQ(picture.size(), QSize(24, 24));
    bool drawn = false;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QColor pixel = picture.pixelColor(x, y);
            // Only fully opaque pixels are compared, since antialiased edge pixels need not carry
            // green exactly; the drawn flag makes a blank picture fail instead of passing with
            // nothing checked.
            if (pixel.alpha() == 255) {
                drawn = true;
                EXPECT_EQ(pixel.rgb(), green.rgb());
            }
        }
    }
    EXPECT_TRUE(drawn);
}

INSTANTIATE_TEST_SUITE_P(Known, Symbol, ::testing::ValuesIn(knownSymbols()), [](const auto& info) {
    QString name = info.param;
    return name.replace(QLatin1Char('.'), QLatin1Char('_')).toStdString();
});

TEST(SymbolIcons, UnknownNamesHaveNoIcon) {
    // A name with no drawing gives a null QIcon rather than an empty picture.
    EXPECT_TRUE(symbolIcon(QStringLiteral("no.such.symbol")).isNull());
}

TEST(SymbolIcons, ApplicationIconDrawsAtSixteenAndSixtyFour) {
    const QIcon icon = applicationIcon();
    ASSERT_FALSE(icon.isNull());
    // Both sizes are checked because QIcon may pick or scale a different source for each size
    // asked.
    EXPECT_TRUE(drawsSomething(icon.pixmap(16, 16)));
    EXPECT_TRUE(drawsSomething(icon.pixmap(64, 64)));
}

} // namespace
} // namespace kelvane
