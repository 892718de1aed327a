#include "gui/symbol_icons.h"

#include <QImage>
#include <gtest/gtest.h>

namespace kelvane {
namespace {

// Whether any pixel of the picture is drawn at all.
bool drawsSomething(const QPixmap& picture) {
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

TEST_P(Symbol, HasAThemeNameAndADrawingOfOurOwn) {
    EXPECT_TRUE(themeIconName(GetParam()).endsWith(QStringLiteral("-symbolic")));
    const QIcon bundled = bundledSymbolIcon(GetParam());
    ASSERT_FALSE(bundled.isNull());
    EXPECT_TRUE(drawsSomething(bundled.pixmap(16, 16))) << "the fallback drawing is empty";
}

TEST_P(Symbol, IsDrawnInTheAskedColour) {
    const QColor green(0x28, 0xa7, 0x45);
    const QImage picture = tintedSymbol(GetParam(), green, 24, 1.0).toImage();
    ASSERT_EQ(picture.size(), QSize(24, 24));
    bool drawn = false;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QColor pixel = picture.pixelColor(x, y);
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
    EXPECT_TRUE(themeIconName(QStringLiteral("no.such.symbol")).isEmpty());
    EXPECT_TRUE(symbolIcon(QStringLiteral("no.such.symbol")).isNull());
}

TEST(SymbolIcons, ApplicationIconDrawsAtSixteenAndSixtyFour) {
    const QIcon icon = applicationIcon();
    ASSERT_FALSE(icon.isNull());
    EXPECT_TRUE(drawsSomething(icon.pixmap(16, 16)));
    EXPECT_TRUE(drawsSomething(icon.pixmap(64, 64)));
}

} // namespace
} // namespace kelvane
