#include "gui/semantic_style.h"

#include <QFontInfo>
#include <gtest/gtest.h>
#include <string>

namespace kelvane {
namespace {

// The desktop's text sizes vary; the size worked out without loading a font must be the one Qt loads.
class PixelSizeWithoutLoading : public ::testing::TestWithParam<qreal> {};

TEST_P(PixelSizeWithoutLoading, IsWhatQtGivesTheLoadedFont) {
    QFont base;
    base.setPointSizeF(GetParam());
    for (const TextStyle style :
         {TextStyle::title2, TextStyle::title3, TextStyle::body, TextStyle::callout, TextStyle::caption}) {
        const QFont font = styledFont(base, style);
        EXPECT_EQ(pixelSizeOf(font), QFontInfo(font).pixelSize())
            << "style " << static_cast<int>(style) << " at " << font.pointSizeF() << " pt";
    }
}

INSTANTIATE_TEST_SUITE_P(BasePointSizes, PixelSizeWithoutLoading,
                         ::testing::Values(7.5, 9.0, 10.0, 10.5, 11.0, 12.0, 13.0, 15.5, 20.0),
                         [](const auto& info) { return std::to_string(qRound(info.param * 10)); });

TEST(PixelSizeWithoutLoading, TakesAPixelSizedFontAsItIs) {
    QFont font;
    font.setPixelSize(23);
    EXPECT_EQ(pixelSizeOf(font), 23);
    EXPECT_EQ(pixelSizeOf(font), QFontInfo(font).pixelSize());
}

} // namespace
} // namespace kelvane
