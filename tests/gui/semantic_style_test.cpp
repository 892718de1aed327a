/*
 * Checks the style helpers that size and weight fonts for text styles against what Qt itself does
 * with the same fonts. For each style at a range of desktop base sizes, pixelSizeOf must give the
 * pixel size QFontInfo reports once Qt loads the font, and a pixel-sized font must be taken as it
 * is. styledFont given a weight must draw, pixel for pixel, what the style draws with that weight
 * set directly. Where the family has no medium face, asking for medium must give the plain style's
 * font, and drawnWeight must keep every weight the family has a face for.
 */
#include "gui/semantic_style.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>
#include <string>

namespace kelvane {
namespace {

// The desktop's text sizes vary; the size worked out without loading a font must be the one Qt loads.
class PixelSizeWithoutLoading : public ::testing::TestWithParam<qreal> {};

TEST_P(PixelSizeWithoutLoading, IsWhatQtGivesTheLoadedFont) {
    QFont base;
    // Set in points, so neither font carries a pixel size that could simply be copied.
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

struct WeightCase {
    const char* name;
    TextStyle style;
    QFont::Weight weight;
};

// Drawn with a face of another weight than the one asked for, a text must come out pixel for pixel as Qt
// draws the weight asked for.
class DrawnWeight : public ::testing::TestWithParam<WeightCase> {};

QImage drawn(const QFont& font) {
    // A fixed size, white background and black pen mean two fonts that draw alike give equal
    // images.
    QImage image(360, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(image.rect(), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("Companion Service 0123 Ready"));
    return image;
}

TEST_P(DrawnWeight, DrawsWhatTheWeightAskedForDraws) {
    const QFont base = QApplication::font();
    QFont asked = styledFont(base, GetParam().style);
    // The weight set directly on the style's font is the reference for how that weight should be
    // drawn.
    asked.setWeight(GetParam().weight);
    const QFont styled = styledFont(base, GetParam().style, GetParam().weight);

    EXPECT_EQ(QFontInfo(styled).styleName(), QFontInfo(asked).styleName());
    // The images are compared whole, so a single differing pixel fails the case.
    EXPECT_TRUE(drawn(styled) == drawn(asked)) << "drawn at weight " << styled.weight();
}

INSTANTIATE_TEST_SUITE_P(WindowTextStyles, DrawnWeight,
                         ::testing::Values(WeightCase{"Title3Medium", TextStyle::title3, QFont::Medium},
                                           WeightCase{"BodyMedium", TextStyle::body, QFont::Medium},
                                           WeightCase{"CalloutDemiBold", TextStyle::callout, QFont::DemiBold},
                                           WeightCase{"BodyBold", TextStyle::body, QFont::Bold},
                                           WeightCase{"CaptionLight", TextStyle::caption, QFont::Light}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DrawnWeight, SharesTheRegularFontWhereTheFamilyHasNoMediumFace) {
    const QFont base = QApplication::font();
    const QString family = QFontInfo(base).family();
    // Any face at medium weight means the case does not apply, and the test is skipped.
    for (const QString& face : QFontDatabase::styles(family)) {
        if (QFontDatabase::weight(family, face) == QFont::Medium) {
            GTEST_SKIP() << family.toStdString() << " has a medium face";
        }
    }
    EXPECT_EQ(styledFont(base, TextStyle::body, QFont::Medium), styledFont(base, TextStyle::body));
}

TEST(DrawnWeight, KeepsAWeightTheFamilyHasAFaceFor) {
    const QFont base = QApplication::font();
    const QString family = QFontInfo(base).family();
    for (const QString& face : QFontDatabase::styles(family)) {
        // Each face's weight, converted to the enum, is checked in turn and named on failure.
        const auto weight = static_cast<QFont::Weight>(QFontDatabase::weight(family, face));
        EXPECT_EQ(drawnWeight(base, weight), weight) << face.toStdString();
    }
}

} // namespace
} // namespace kelvane
