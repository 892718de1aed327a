#include "gui/elided_text_label.h"
#include "gui/wrapping_label.h"
#include "support/event_wait.h"

#include <QFont>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <string>

namespace kelvane {
namespace {

using namespace std::chrono_literals;

const QString shortText = QStringLiteral("Tailscale is connected.");
const QString longText =
    QStringLiteral("Tailscale is installed but Serve is not turned on for this tailnet yet, so your other "
                   "devices cannot reach the gallery until an admin allows it in the admin console.");

// A change made after the label has answered for some widths, and what the answers must then follow.
struct MeasuredChange {
    const char* name;
    std::function<void(QWidget&)> change;
};

void PrintTo(const MeasuredChange& change, std::ostream* out) {
    *out << change.name;
}

class MeasuredText : public ::testing::TestWithParam<MeasuredChange> {};

// The widths a window's layouts ask for while it settles, each asked more than once.
const int widths[] = {120, 280, 434, 280, 120, 434};

TEST_P(MeasuredText, WrappingLabelAnswersAsAFreshLabelAfterTheChange) {
    WrappingLabel label;
    label.setText(shortText);
    for (const int width : widths) {
        label.heightForWidth(width);
    }
    GetParam().change(label);

    QLabel fresh;
    fresh.setWordWrap(true);
    fresh.setText(label.text());
    fresh.setFont(label.font());
    fresh.setContentsMargins(label.contentsMargins());
    for (const int width : widths) {
        EXPECT_EQ(label.heightForWidth(width), fresh.heightForWidth(width)) << "at " << width;
    }
}

TEST_P(MeasuredText, ElidedLabelAnswersAsAFreshLabelAfterTheChange) {
    ElidedTextLabel label(3);
    label.setText(shortText);
    for (const int width : widths) {
        label.heightForWidth(width);
    }
    GetParam().change(label);

    ElidedTextLabel fresh(3);
    fresh.setText(label.text());
    fresh.setFont(label.font());
    fresh.setContentsMargins(label.contentsMargins());
    for (const int width : widths) {
        EXPECT_EQ(label.heightForWidth(width), fresh.heightForWidth(width)) << "at " << width;
    }
    label.resize(120, label.heightForWidth(120));
    fresh.resize(120, fresh.heightForWidth(120));
    EXPECT_EQ(label.shownLines(), fresh.shownLines());
}

void setAnyText(QWidget& widget, const QString& text) {
    if (auto* wrapping = qobject_cast<WrappingLabel*>(&widget)) {
        wrapping->setText(text);
    } else if (auto* elided = qobject_cast<ElidedTextLabel*>(&widget)) {
        elided->setText(text);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, MeasuredText,
    ::testing::Values(MeasuredChange{"LongerText", [](QWidget& label) { setAnyText(label, longText); }},
                      MeasuredChange{"LargerFont",
                                     [](QWidget& label) {
                                         QFont font = label.font();
                                         font.setPointSizeF(font.pointSizeF() * 2);
                                         label.setFont(font);
                                     }},
                      MeasuredChange{"WiderMargins",
                                     [](QWidget& label) { label.setContentsMargins(40, 6, 40, 6); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WrappingLabel, BecomesSelectableOnceShownWithTheSameHeights) {
    WrappingLabel label;
    label.setText(longText);
    label.setSelectableByMouse();
    const int plainHeight = label.heightForWidth(280);

    label.resize(280, plainHeight);
    label.show();
    ASSERT_TRUE(testing::waitUntil(
        [&label] { return label.textInteractionFlags().testFlag(Qt::TextSelectableByMouse); }, 5s));
    EXPECT_EQ(label.heightForWidth(280), plainHeight);

    label.setSelection(0, 9);
    EXPECT_EQ(label.selectedText(), longText.left(9));
}

} // namespace
} // namespace kelvane
