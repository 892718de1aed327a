/*
 * Checks how the content window behaves beyond its per-state texts. Its preferred size must fit
 * every block without scrolling. Clicking the main button must keep the scroll position and the
 * focus while an action runs and an alert comes and goes. Each reachable button must look
 * different when focused, outside text must be shown as plain text, and the title and footer must
 * use the platform's wording. Each test builds its own WindowScene; the focus tests first make the
 * window active through activate, since a widget only has focus while its window is active.
 */
#include "controller_actions.h"
#include "gui/action_row.h"
#include "gui/footer_row.h"
#include "gui/library_folders_box.h"
#include "gui/semantic_style.h"
#include "gui/status_section_box.h"
#include "support/event_wait.h"
#include "window_scene.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <gtest/gtest.h>

namespace kelvane {
namespace {

using namespace std::chrono_literals;
using testing::SceneSetup;
using testing::WindowScene;

// A scene with the companion installed at testing::sceneVersion and serving configured; the states
// test shows this gives the Online state with both action buttons visible.
const SceneSetup running{.installedVersion = testing::sceneVersion, .serveConfigured = true};

// Shows and activates the window, then waits up to five seconds for it to be reported active; it
// returns false on timeout, so callers can ASSERT on the result.
bool activate(QWidget& window) {
    window.show();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    return testing::waitUntil([&] { return window.isActiveWindow(); }, 5s);
}

// Resized to its own size hint, the window must need no scrolling and must show the footer whole
// inside the viewport.
TEST(ContentViewLayout, AskesForRoomForEveryBlockDownToTheFooter) {
    WindowScene scene(running);
    ContentView& view = *scene.view;
    view.resize(view.sizeHint());
    scene.settle();

    // Guards against the other checks passing only because the hint leaves blocks out.
    EXPECT_GT(view.sizeHint().height(), 600) << "the blocks need more than a few lines";
    // A maximum of 0 means the scroll bar has no range left to scroll.
    EXPECT_EQ(view.scrollArea()->verticalScrollBar()->maximum(), 0) << "the column still scrolls";
    const QWidget* viewport = view.scrollArea()->viewport();
    // The footer's rectangle in viewport coordinates: its top-left corner mapped into the
    // viewport, paired with its own size.
    const QRect footer(view.footer()->mapTo(viewport, QPoint(0, 0)), view.footer()->size());
    EXPECT_TRUE(viewport->rect().contains(footer));
}

TEST(ContentViewFocus, MainButtonNeitherScrollsTheColumnNorLosesFocus) {
    // Tailscale is missing: the main button downloads its installer, which fails after a real wait on the
    // network and shows an alert.
    WindowScene scene({.tailscale = nullptr});
    ContentView& view = *scene.view;
    // This size is small enough that the column must scroll, which the assertion below confirms;
    // without scrolling, a jump of the column could not be seen.
    view.resize(650, 560);
    ASSERT_TRUE(activate(view));
    QScrollBar* scroll = view.scrollArea()->verticalScrollBar();
    ASSERT_GT(scroll->maximum(), 0) << "the column must scroll for the test to mean anything";
    scroll->setValue(0);
    QPushButton* main = view.actionRow()->mainButton();
    main->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), main);
    QList<int> positions;
    // Records every change of the scroll value from here on, so even a jump that is later undone
    // shows up.
    QObject::connect(scroll, &QScrollBar::valueChanged, [&](int value) { positions.append(value); });

    main->click();
    // Waiting for busy first makes sure the action has started before the test waits for it to
    // finish.
    ASSERT_TRUE(testing::waitUntil([&] { return scene.controller->busy(); }, 5s));
    testing::waitForActions(*scene.controller);
    scene.settle();
    ASSERT_TRUE(view.alert()->isVisible());
    view.alert()->reject();
    // The alert takes activation from the window, so the window is activated again before
    // focusWidget is compared.
    ASSERT_TRUE(activate(view));

    // gtest builds the message only when the check fails, so positions.first() is only read on a
    // non-empty list.
    EXPECT_TRUE(positions.isEmpty()) << "the column scrolled to " << positions.first();
    EXPECT_EQ(scroll->value(), 0);
    EXPECT_EQ(QApplication::focusWidget(), main);
}

// Everything the keyboard can reach shows that it has the focus.
TEST(ContentViewFocus, EveryButtonShowsKeyboardFocus) {
    WindowScene scene(running);
    ContentView& view = *scene.view;
    view.resize(view.sizeHint());
    ASSERT_TRUE(activate(view));
    // The keyboard moves the focus, as a person tabbing through the window does.
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    // Sends a real Tab key event, rather than calling setFocus, so Qt records that the focus moved
    // by keyboard.
    QApplication::sendEvent(QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : &view,
                            &tab);
    // Qt::WA_KeyboardFocusChange is the window-level flag Qt sets when focus moves by keyboard; if
    // it were not set, the comparisons below could find no difference for any button.
    ASSERT_TRUE(view.testAttribute(Qt::WA_KeyboardFocusChange));
    // The eight buttons the running state offers, the service button included.
    const QList<QPushButton*> buttons = {view.actionRow()->mainButton(),
                                         view.actionRow()->serviceButton(),
                                         view.privateNetworkBox()->button(),
                                         view.libraryFoldersBox()->addMediaFolderButton(),
                                         view.libraryFoldersBox()->chooseCookingFolderButton(),
                                         view.updatesBox()->button(),
                                         view.footer()->refreshButton(),
                                         view.footer()->openLogsButton()};
    for (QPushButton* button : buttons) {
        ASSERT_TRUE(button->isVisible() && button->isEnabled()) << testing::shownText(button).toStdString();
        // Parks the focus on the scroll area, which is not in the list, so the first grab shows
        // the button unfocused.
        view.scrollArea()->setFocus(Qt::OtherFocusReason);
        const QImage without = button->grab().toImage();
        button->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(button->hasFocus());
        // Any pixel difference passes; the test does not check what the focus indicator looks
        // like.
        EXPECT_NE(button->grab().toImage(), without)
            << testing::shownText(button).toStdString() << " looks the same with and without focus";
    }
}

// Tailscale's messages, launchctl's errors and the updater's texts are shown as the characters they are.
TEST(ContentViewText, OutsideTextIsNeverMarkup) {
    // A default scene is enough, since only the labels' text format is read.
    WindowScene scene;
    for (const QLabel* label :
         {scene.view->summaryLabel(), scene.view->detailLabel(),
          scene.view->privateNetworkBox()->headlineLabel(), scene.view->privateNetworkBox()->detailLabel(),
          scene.view->updatesBox()->headlineLabel(), scene.view->updatesBox()->detailLabel(),
          scene.view->footer()->versionLabel()}) {
        // Qt::PlainText rather than Qt's default automatic detection, so a message containing tags
        // is shown as written instead of being rendered.
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    }
    EXPECT_EQ(scene.view->alert()->textFormat(), Qt::PlainText);
}

// One platform's expected window title and footer for the scene built from setup.
struct WordsCase {
    const char* name;
    SceneSetup setup;
    QString title;
    QString footer;
};

class PlatformWording : public ::testing::TestWithParam<WordsCase> {};

TEST_P(PlatformWording, NamesTheComputerAsItsPlatformDoes) {
    WindowScene scene(GetParam().setup);
    QStringList texts;
    // Gathers the texts of all labels in the window, so the title is found wherever it sits; the
    // joined list is printed if the check fails.
    for (const QLabel* label : scene.view->findChildren<QLabel*>()) {
        texts.append(label->text());
    }
    EXPECT_TRUE(texts.contains(GetParam().title)) << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("Your private library companion")));
    EXPECT_EQ(scene.view->footer()->versionLabel()->text(), GetParam().footer);
}

// The Linux case differs from running only by onLinux, so any change in wording comes from that
// flag: the title loses its Mac suffix and the footer says this computer.
INSTANTIATE_TEST_SUITE_P(
    Platforms, PlatformWording,
    ::testing::Values(
        WordsCase{"Macos", running, QStringLiteral("Kelvane for Mac"),
                  QStringLiteral("Version 2.0.0 · Settings stay on this Mac")},
        WordsCase{"Linux",
                  {.installedVersion = testing::sceneVersion, .serveConfigured = true, .onLinux = true},
                  QStringLiteral("Kelvane"),
                  QStringLiteral("Version 2.0.0 · Settings stay on this computer")}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace kelvane
