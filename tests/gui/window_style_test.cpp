/*
 * Compares WindowStyle built over Fusion against a plain Fusion style. The toolbar extension
 * arrows and the OK button icon must render exactly as Fusion's at 16 pixels. For group boxes,
 * probeGroupBox lays out a titled box in a window under the given style, grabs it, and samples
 * four pixels. The test then expects our frame's left edge to be drawn, nothing beside the title,
 * and the frame edge and interior within 12 per channel of Fusion's.
 */
#include "gui/window_style.h"

#include <QApplication>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QStyleFactory>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>

namespace kelvane {
namespace {

class WindowStyleTest : public ::testing::Test {
protected:
    // Each test gets a fresh Fusion style to compare against, and WindowStyle is built over the
    // same base, so only WindowStyle's own changes can differ.
    std::unique_ptr<QStyle> desktop{QStyleFactory::create(QStringLiteral("Fusion"))};
    WindowStyle style{QStringLiteral("Fusion")};
};

TEST_F(WindowStyleTest, MenuBarArrowsAreTheDesktopsOwnOnceDrawn) {
    for (const QStyle::StandardPixmap arrow :
         {QStyle::SP_ToolBarHorizontalExtensionButton, QStyle::SP_ToolBarVerticalExtensionButton}) {
        const QIcon ours = style.standardIcon(arrow);
        ASSERT_FALSE(ours.isNull());
        // Pixmaps are compared as images, so their pixels are checked rather than their identity.
        EXPECT_EQ(ours.pixmap(16, 16).toImage(), desktop->standardIcon(arrow).pixmap(16, 16).toImage());
    }
    EXPECT_EQ(style.standardIcon(QStyle::SP_DialogOkButton).pixmap(16, 16).toImage(),
              desktop->standardIcon(QStyle::SP_DialogOkButton).pixmap(16, 16).toImage());
}

// Where the frame runs along the box's left edge and where the title sits above it.
struct FrameProbe {
    QRgb frameEdge;
    QRgb besideTitle;
    QRgb inside;
    QRgb background;
};

FrameProbe probeGroupBox(QStyle& style) {
    QWidget window;
    window.setStyle(&style);
    auto* box = new QGroupBox(QStringLiteral("Private network"));
    // setStyle on the window does not reach its children, so the box is given the style as well.
    box->setStyle(&style);
    auto* row = new QVBoxLayout(box);
    row->addWidget(new QLabel(QStringLiteral("Connected")));
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addWidget(box);
    window.resize(300, 140);
    const QImage picture = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QPoint corner = box->geometry().topLeft();
    // frameTop lies four pixels above the contents rectangle, so inside samples the box's middle
    // column just under the top of its frame.
    const int frameTop = box->contentsRect().top() - 4;
    // frameEdge is one pixel in from the left edge at half height, besideTitle is one pixel in
    // near the top level with the title, and background is the window corner, outside the 10-pixel
    // margin.
    return FrameProbe{.frameEdge = picture.pixel(corner.x() + 1, corner.y() + box->height() / 2),
                      .besideTitle = picture.pixel(corner.x() + 1, corner.y() + 2),
                      .inside = picture.pixel(corner.x() + box->width() / 2, corner.y() + frameTop + 2),
                      .background = picture.pixel(2, 2)};
}

TEST_F(WindowStyleTest, GroupBoxFrameIsDrawnBelowItsTitleAsTheDesktopDrawsIt) {
    const FrameProbe ours = probeGroupBox(style);
    const FrameProbe theirs = probeGroupBox(*desktop);

    EXPECT_NE(ours.frameEdge, ours.background) << "the frame's left edge is drawn";
    EXPECT_EQ(ours.besideTitle, ours.background) << "nothing is drawn beside the title";
    // Colours within 12 per channel count as equal, so small antialiasing or blending differences
    // between the two styles don't fail the test.
    const auto near = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) <= 12 && std::abs(qGreen(a) - qGreen(b)) <= 12 &&
               std::abs(qBlue(a) - qBlue(b)) <= 12;
    };
    EXPECT_TRUE(near(ours.frameEdge, theirs.frameEdge));
    EXPECT_TRUE(near(ours.inside, theirs.inside));
}

} // namespace
} // namespace kelvane
