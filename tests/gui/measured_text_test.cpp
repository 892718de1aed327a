/*
 * Checks that the project's two text labels measure and break text as Qt does, even after they
 * have already answered earlier questions. Parameterized suites first ask a label for heights at
 * repeated widths, apply a change of text, font or margins, and compare every later answer with a
 * label built fresh in the end state. Another suite compares WrappingLabel with a plain
 * word-wrapping QLabel over a sweep of widths and setups. ElidedTextLabel's shown lines are
 * checked against a QTextLayout laid out anew for each width, and WrappingLabel is checked to keep
 * its heights when it becomes selectable after being shown.
 */
#include "gui/elided_text_label.h"
#include "gui/wrapping_label.h"
#include "support/event_wait.h"

#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QStringList>
#include <QTextLayout>
#include <QTextOption>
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
    // Used both as the case's test name and when gtest prints the parameter.
    const char* name;
    // Applied after the label's first round of answers; it takes a QWidget so that one lambda
    // serves both label types.
    std::function<void(QWidget&)> change;
};

// Lets gtest print a case by its name instead of the struct's raw bytes.
void PrintTo(const MeasuredChange& change, std::ostream* out) {
    *out << change.name;
}

class MeasuredText : public ::testing::TestWithParam<MeasuredChange> {};

// The widths a window's layouts ask for while it settles, each asked more than once.
const int widths[] = {120, 280, 434, 280, 120, 434};

TEST_P(MeasuredText, WrappingLabelAnswersAsAFreshLabelAfterTheChange) {
    WrappingLabel label;
    label.setText(shortText);
    // The answers are thrown away; these calls only let the label keep whatever it learns for
    // these widths before the change.
    for (const int width : widths) {
        label.heightForWidth(width);
    }
    // The change comes after the answers, so a label that kept answers for the old text, font or
    // margins would now give the wrong heights.
    GetParam().change(label);

    // Built only from the end state, so nothing is left over from before the change; a
    // word-wrapping QLabel is the measure WrappingLabel must match.
    QLabel fresh;
    fresh.setWordWrap(true);
    fresh.setText(label.text());
    fresh.setFont(label.font());
    fresh.setContentsMargins(label.contentsMargins());
    // Each width is asked again in the same order, repeats included, so that any answer kept from
    // the first pass would show up.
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

    // The reference is another ElidedTextLabel, built with the same argument and the same end
    // state, rather than a QLabel.
    ElidedTextLabel fresh(3);
    fresh.setText(label.text());
    fresh.setFont(label.font());
    fresh.setContentsMargins(label.contentsMargins());
    for (const int width : widths) {
        EXPECT_EQ(label.heightForWidth(width), fresh.heightForWidth(width)) << "at " << width;
    }
    // Laying both out 120 wide and as tall as each one says it needs checks that the lines
    // actually shown agree, not only the heights.
    label.resize(120, label.heightForWidth(120));
    fresh.resize(120, fresh.heightForWidth(120));
    EXPECT_EQ(label.shownLines(), fresh.shownLines());
}

// QLabel::setText is not virtual, so the widget is cast to each label type in turn to reach that
// type's own setText; any other widget is left as it is.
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
                                         // Doubling the point size makes every line taller, so any
                                         // height kept from before the change would be too small.
                                         font.setPointSizeF(font.pointSizeF() * 2);
                                         label.setFont(font);
                                     }},
                      MeasuredChange{"WiderMargins",
                                     [](QWidget& label) { label.setContentsMargins(40, 6, 40, 6); }}),
    [](const auto& info) { return std::string(info.param.name); });

// A label set up in some way, and the text it shows.
struct LabelSetup {
    const char* name;
    QString text;
    // Applied to both labels before the text is set, so the setup is already in place when the
    // text is measured.
    std::function<void(QLabel&)> configure;
};

void PrintTo(const LabelSetup& setup, std::ostream* out) {
    *out << setup.name;
}

class WrappingLabelSizes : public ::testing::TestWithParam<LabelSetup> {};

// The label measures its text itself; every answer must be the one Qt's own label gives.
TEST_P(WrappingLabelSizes, AreTheSizesQtsLabelGives) {
    WrappingLabel label;
    QLabel qtLabel;
    // Plain text and word wrap are set on Qt's label only; WrappingLabel is compared exactly as
    // constructed.
    qtLabel.setTextFormat(Qt::PlainText);
    qtLabel.setWordWrap(true);
    // The cast lets one loop treat both labels through QLabel, which WrappingLabel derives from.
    for (QLabel* each : {static_cast<QLabel*>(&label), &qtLabel}) {
        GetParam().configure(*each);
        each->setText(GetParam().text);
    }

    EXPECT_EQ(label.sizeHint(), qtLabel.sizeHint());
    EXPECT_EQ(label.minimumSizeHint(), qtLabel.minimumSizeHint());
    QStringList differences;
    // Every third width from 0 to 720, 241 widths in all; mismatches are gathered rather than
    // asserted one at a time, so a failure lists all of them at once.
    for (int width = 0; width <= 720; width += 3) {
        const int height = label.heightForWidth(width);
        const int qtHeight = qtLabel.heightForWidth(width);
        if (height != qtHeight) {
            differences.append(QStringLiteral("%1: %2 instead of %3").arg(width).arg(height).arg(qtHeight));
        }
    }
    EXPECT_TRUE(differences.isEmpty()) << differences.join(QStringLiteral(", ")).toStdString();
}

// Used by the setups that keep the label as constructed.
void noChange(QLabel&) {}

INSTANTIATE_TEST_SUITE_P(
    TextsAndSetups, WrappingLabelSizes,
    ::testing::Values(
        LabelSetup{"LongText", longText, noChange}, LabelSetup{"ShortText", shortText, noChange},
        LabelSetup{"NoText", QString(), noChange},
        LabelSetup{
            "LineBreaksAndReturns",
            QStringLiteral("launchctl said:\nCould not find service \"com.fennmoor.kelvane-agent\"\r\n\nin "
                           "domain for user gui: 501"),
            noChange},
        LabelSetup{"Tabs", QStringLiteral("name\tstatus\tpid\nkelvane-agent\trunning\t4242"), noChange},
        LabelSetup{"TabsRightAligned", QStringLiteral("name\tstatus\tpid\nkelvane-agent\trunning\t4242"),
                   [](QLabel& label) { label.setAlignment(Qt::AlignRight | Qt::AlignVCenter); }},
        LabelSetup{
            "UnbreakableWord",
            QStringLiteral("Could not read /home/someone/.local/share/Kelvane/gallery.config.json: the "
                           "file is not JSON…"),
            noChange},
        LabelSetup{"RightToLeft", QStringLiteral("השרת אינו זמין כרגע, נסו שוב מאוחר יותר · 3"), noChange},
        LabelSetup{"MarginsAndIndent", longText,
                   [](QLabel& label) {
                       // Contents margins, margin and indent all narrow the text area, so a sum
                       // that counts one of them twice or leaves one out would show in the
                       // heights.
                       label.setContentsMargins(12, 4, 20, 6);
                       label.setMargin(3);
                       label.setIndent(9);
                       label.setAlignment(Qt::AlignLeft | Qt::AlignTop);
                   }},
        LabelSetup{"Framed", longText,
                   [](QLabel& label) { label.setFrameStyle(QFrame::Box | QFrame::Plain); }},
        LabelSetup{"MinimumAndMaximumWidth", longText,
                   [](QLabel& label) {
                       // The sweep runs from below 150 to above 400, so widths on both sides of
                       // each limit are asked.
                       label.setMinimumWidth(150);
                       label.setMaximumWidth(400);
                   }},
        LabelSetup{"LargeBoldFont", longText,
                   [](QLabel& label) {
                       QFont font = label.font();
                       font.setPointSizeF(font.pointSizeF() * 1.7);
                       font.setBold(true);
                       label.setFont(font);
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

// The lines a text breaks into when laid out afresh for one width.
QStringList freshLines(const QString& text, const QFont& font, int width) {
    QTextLayout layout(text, font);
    QTextOption option;
    // Breaks at word boundaries and, where a word is wider than the line, anywhere inside it, so
    // an unbreakable path is split as well.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // Every line is laid out at the full width; only the text each line takes matters here,
        // not where the line sits.
        line.setLineWidth(width);
        // Trimmed so that spaces left at a break do not make two otherwise equal lines differ.
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

// The label keeps its text shaped between widths; each width must still break it as a fresh layout would.
TEST(ElidedTextLabel, BreaksLinesAtEachWidthAsAFreshLayout) {
    // The unbreakable path makes the narrow widths break inside a word.
    const QString text =
        longText + QStringLiteral(" /home/someone/Pictures/an-unbreakable-folder-name-of-some-length");
    ElidedTextLabel label(100);
    label.setText(text);
    QStringList differences;
    // Widths jump up and down and 600 comes twice, so text shaped at one width must still break
    // correctly at the next.
    for (const int width : {600, 20, 431, 97, 250, 33, 600, 180}) {
        // Resizing sets the width the label lays its lines out for.
        label.resize(width, 400);
        if (label.shownLines() != freshLines(text, label.font(), width)) {
            differences.append(QString::number(width));
        }
    }
    EXPECT_TRUE(differences.isEmpty()) << "at " << differences.join(QStringLiteral(", ")).toStdString();
}

TEST(WrappingLabel, BecomesSelectableOnceShownWithTheSameHeights) {
    WrappingLabel label;
    label.setText(longText);
    // Asked for before the label is shown; the test then waits, for up to five seconds after show,
    // for the flag to appear.
    label.setSelectableByMouse();
    // Measured while the label is still plain, to be compared with the height once it is
    // selectable.
    const int plainHeight = label.heightForWidth(280);

    label.resize(280, plainHeight);
    label.show();
    ASSERT_TRUE(testing::waitUntil(
        [&label] { return label.textInteractionFlags().testFlag(Qt::TextSelectableByMouse); }, 5s));
    EXPECT_EQ(label.heightForWidth(280), plainHeight);

    // Selecting the first nine characters checks that selection works on the text as it was set.
    label.setSelection(0, 9);
    EXPECT_EQ(label.selectedText(), longText.left(9));
}

} // namespace
} // namespace kelvane
