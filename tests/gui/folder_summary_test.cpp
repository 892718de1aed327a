/*
 * Tests how ElidedTextLabel cuts text at two lines, both through the window's media folder summary
 * and on a bare label. The window test writes a long list of folders to the gallery config in the
 * scene's home and refreshes the controller. It then checks that the summary shows two lines, cut
 * with an ellipsis only at the end of the second, while its text and tooltip keep the whole list.
 * The parameterised test sizes a label to twenty x widths and checks line counts and cutting for
 * short, exactly fitting and overlong texts.
 */
#include "gui/elided_text_label.h"
#include "gui/library_folders_box.h"
#include "window_scene.h"

#include <QApplication>
#include <gtest/gtest.h>

namespace kelvane {
namespace {

// The single-character ellipsis that cut lines end with.
const QChar ellipsis(0x2026);

// Lines break at spaces and after slashes, so texts are compared without their spaces.
QString withoutSpaces(QString text) {
    // Removes the spaces from the copy passed in, leaving the caller's text unchanged.
    return text.remove(QLatin1Char(' '));
}

// What the lines show, without the ellipsis, read back as one text.
QString shownWithoutEllipsis(const QStringList& lines) {
    QString shown = withoutSpaces(lines.join(QString()));
    // Only a trailing ellipsis is dropped; an uncut text is returned whole.
    if (shown.endsWith(ellipsis)) {
        shown.chop(1);
    }
    return shown;
}

TEST(FolderSummary, LongerThanTwoLinesIsCutAtTheEndOfTheSecond) {
    testing::WindowScene scene;
    QStringList folders;
    // Thirty folders of some thirty-five characters each give a text far longer than two lines at
    // the window's width.
    for (int index = 1; index <= 30; ++index) {
        folders.append(QStringLiteral("\"/Volumes/Archive %1/Series and films\"").arg(index));
    }
    // Written as JSON under the scene's home, then read back by refresh, which is awaited
    // synchronously before events are processed, so the view shows the new summary.
    scene.home.writeFile(QStringLiteral("Library/Application Support/Kelvane/gallery.config.json"),
                         "{\"directories\": [" + folders.join(QLatin1Char(',')).toUtf8() + "]}");
    QCoro::waitFor(scene.controller->refresh());
    QApplication::processEvents();

    const ElidedTextLabel* summary = scene.view->libraryFoldersBox()->mediaSummary();
    // Folders are joined with a comma and a space, in the order they were written.
    ASSERT_TRUE(summary->text().startsWith(QStringLiteral("/Volumes/Archive 1/Series and films, ")));
    const QStringList lines = summary->shownLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.back().endsWith(ellipsis)) << lines.back().toStdString();
    EXPECT_FALSE(lines.front().endsWith(ellipsis));
    const QString shown = shownWithoutEllipsis(lines);
    // What is shown must be a prefix of the full text, spaces aside, and strictly shorter than it,
    // so something was cut.
    EXPECT_TRUE(withoutSpaces(summary->text()).startsWith(shown)) << shown.toStdString();
    EXPECT_LT(shown.size(), withoutSpaces(summary->text()).size());
    const QFontMetrics metrics(summary->font());
    // The cut second line, ellipsis included, must fit within the label's content width.
    EXPECT_LE(metrics.horizontalAdvance(lines.back()), summary->contentsRect().width());
    // The tooltip keeps the full list that the lines leave out.
    EXPECT_EQ(summary->toolTip(), summary->text());
}

struct ElisionCase {
    const char* name;
    QString text;
    int lines;
    bool cut;
};

class Elision : public ::testing::TestWithParam<ElisionCase> {};

TEST_P(Elision, CutsOnlyWhatDoesNotFitTwoLines) {
    // Constructed with 2, the line limit that the cases below expect.
    ElidedTextLabel label(2);
    label.setText(GetParam().text);
    const QFontMetrics metrics(label.font());
    // Twenty x widths wide, so the cases can be reasoned about in characters, counting a space as
    // about an x. OneShortLine's 14 characters fit on one line. TwoFullLines breaks after its
    // 15-character first pair, leaving a 15-character second line.
    label.resize(20 * metrics.horizontalAdvance(QLatin1Char('x')), 100);

    const QStringList lines = label.shownLines();
    EXPECT_EQ(lines.size(), GetParam().lines);
    EXPECT_EQ(lines.back().endsWith(ellipsis), GetParam().cut);
    if (!GetParam().cut) {
        // An uncut text must come back whole, with each line break standing where a space was.
        EXPECT_EQ(lines.join(QLatin1Char(' ')), GetParam().text);
    }
}

// ThreeLinesWorth would need a third line for its last two words, so it is cut. OneUnbrokenPath
// has 70 characters and no space to break at, three and a half lines' worth, so it is cut too.
INSTANTIATE_TEST_SUITE_P(
    Texts, Elision,
    ::testing::Values(
        ElisionCase{"OneShortLine", QStringLiteral("Not configured"), 1, false},
        ElisionCase{"TwoFullLines", QStringLiteral("xxxxxxxx xxxxxx xxxxxxxxx xxxxx"), 2, false},
        ElisionCase{"ThreeLinesWorth", QStringLiteral("xxxxxxxx xxxxxx xxxxxxxxx xxxxx xxxxxxxxxxxx xxxx"), 2,
                    true},
        ElisionCase{"OneUnbrokenPath", QString(70, QLatin1Char('x')), 2, true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace kelvane
