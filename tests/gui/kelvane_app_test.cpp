/*
 * Tests the shell application over a temp home where the companion counts as installed. A scripted
 * updater, a recording desktop and content factories are passed in, so the tests can check when
 * the launch refresh runs, how the window sizes itself, what the menu offers, when update checks
 * are allowed and which incoming links reach the gallery. The runtime script appends its second
 * argument to a sibling ".addresses" file, and openedAddresses reads that file back. Most tests
 * wait on controller status or running actions through waitUntil, and use fixed event pumping only
 * to show that nothing happens.
 */
#include "gui/content_view.h"
#include "gui/kelvane_app.h"
#include "gui/symbol_icons.h"
#include "installed_companion.h"
#include "support/event_wait.h"
#include "support/fake_launchctl.h"
#include "support/free_port.h"
#include "support/recording_desktop.h"
#include "support/temp_home.h"

#include <QAction>
#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <gtest/gtest.h>

namespace kelvane {
namespace {

using namespace std::chrono_literals;

// The updater as the menu sees it: whether it can check, and how often it was asked to.
class ScriptedUpdater : public Updater {
public:
    // Never checks on its own, so the checks counter moves only when the menu item calls
    // checkForUpdates.
    bool automaticallyChecksForUpdates() const override { return false; }
    void checkForUpdatesInBackground() override {}
    bool canCheckForUpdates() const override { return canCheck; }
    void checkForUpdates() override { ++checks; }

    // The flag is set before the signal is emitted, so anything reacting to
    // canCheckForUpdatesChanged reads the new value; the update test inspects the menu item right
    // after each call.
    void setCanCheck(bool value) {
        canCheck = value;
        emit canCheckForUpdatesChanged();
    }

    // Starts true, so the Check for Updates item begins enabled.
    bool canCheck = true;
    int checks = 0;
};

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    // Returning false lets every event, paints included, still reach the watched widget.
    bool eventFilter(QObject*, QEvent* event) override {
        paints += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
    int paints = 0;
};

// Content that asks for a given size, as the window's column of blocks does.
class ContentOfSize : public QWidget {
public:
    explicit ContentOfSize(QSize hint) : hint_(hint) {}
    // An invalid hint, which is what start() passes by default, falls back to QWidget's own hint.
    QSize sizeHint() const override { return hint_.isValid() ? hint_ : QWidget::sizeHint(); }

private:
    QSize hint_;
};

// Content whose texts, once the first refresh has replaced them, would rather be wider than the window
// opened: at that width they fit the old height, at the window's own width they need more lines.
class ContentWithLongerTexts : public QWidget {
public:
    // Before the refresh the content needs 500 at any width; afterwards it needs 500 at 760 or
    // wider and 500 + 120 = 620 below that.
    static constexpr int openingHeight = 500;
    static constexpr int extraLines = 120;

    explicit ContentWithLongerTexts(CompanionController& controller) {
        // Announced the way the window's content announces new texts.
        QObject::connect(&controller, &CompanionController::statusChanged, this, [this] {
            // updateGeometry makes the layout ask for the new hints, which is how the window
            // learns that the content changed size.
            refreshed_ = true;
            updateGeometry();
        });
    }
    // After the refresh the hint asks for 760 wide; a window that keeps its narrower opening width
    // must therefore grow to give heightForWidth its extra lines.
    QSize sizeHint() const override { return {refreshed_ ? 760 : 650, openingHeight}; }
    int heightForWidth(int width) const override {
        return openingHeight + (refreshed_ && width < 760 ? extraLines : 0);
    }

private:
    bool refreshed_ = false;
};

// The application over a temp home with an installed companion, so that opening the gallery goes straight
// to the open-gallery script. The agent runtime there records each address it is asked to open.
class Shell : public ::testing::Test {
protected:
    Shell() {
        // The runtime and agent scripts are written under this same Resources folder, so the
        // application finds them there.
        home.resources = home.path() + QStringLiteral("/Resources");
        // $0 is the script's own path and $2 its second argument, so each call appends the address
        // it was given to "<runtime>.addresses".
        runtime = home.writeScript(QStringLiteral("Resources/runtime/bin/node"),
                                   "printf '%s\\n' \"$2\" >> \"$0.addresses\"\n");
        home.writeFile(QStringLiteral("Resources/agent/open-gallery.mjs"), "// opener\n");
        home.writeFile(QStringLiteral("Resources/agent/server.mjs"), "// agent\n");
        // Uses the same version, 1.0.0, that startWith gives the platform.
        testing::writeInstalledCompanion(home.platform().bases, home.uid, QStringLiteral("1.0.0"));
    }

    void start(QSize contentHint = {}) {
        // With no hint the content keeps its own size hint; OpeningSize passes an explicit one.
        startWith([contentHint](CompanionController&, MacUpdateCoordinator&) {
            return std::make_unique<ContentOfSize>(contentHint);
        });
    }

    void startWith(const KelvaneMacApp::ContentFactory& makeContent) {
        // The updater factory keeps a raw pointer before handing ownership to the app, so tests
        // can drive the updater; the pointer is valid only while app lives.
        app = std::make_unique<KelvaneMacApp>(
            home.platform(QStringLiteral("1.0.0")),
            [this](UpdaterDelegate&) {
                auto scripted = std::make_unique<ScriptedUpdater>();
                updater = scripted.get();
                return scripted;
            },
            makeContent, &desktop);
    }

    QStringList openedAddresses() const {
        QFile file(runtime + QStringLiteral(".addresses"));
        // No file exists until the runtime has been called once, so that case reads as nothing
        // opened.
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    bool settled() const {
        // Returns false after 20 s instead of asserting, so callers decide whether to ASSERT.
        return testing::waitUntil([this] { return !app->controller().hasRunningActions(); }, 20s);
    }

    // The launch task waits for the first paint, so it may not have started yet.
    bool launched() const {
        return testing::waitUntil(
            [this] {
                // Checking only for running actions would pass before the task starts; the status
                // condition also requires that the refresh has reported.
                return app->controller().status() != CompanionStatus::checking &&
                       !app->controller().hasRunningActions();
            },
            20s);
    }

    QAction* menuAction(const QString& text) const {
        // Searches only the first menu of the menu bar.
        for (QAction* action : app->window().menuBar()->actions().first()->menu()->actions()) {
            if (action->text() == text) {
                return action;
            }
        }
        // A missing item records a non-fatal failure and yields null.
        ADD_FAILURE() << "no menu item " << text.toStdString();
        return nullptr;
    }

    testing::TempHome home;
    testing::RecordingDesktop desktop;
    QString runtime;
    // Set by the updater factory while app is built; null before start().
    ScriptedUpdater* updater = nullptr;
    // Declared last, so it is destroyed first, while the desktop it was given and the temp home
    // still exist.
    std::unique_ptr<KelvaneMacApp> app;
};

// Nothing runs before show. The first status change must come after at least one paint, and later
// repaints or hiding and re-showing the window must not start the launch task again.
TEST_F(Shell, LaunchTaskRunsOnceAfterTheContentsFirstPaint) {
    start();
    PaintCounter counter;
    app->content().installEventFilter(&counter);
    // -1 means not yet recorded; only the first willChange for the status field stores the paint
    // count at that moment.
    int paintsWhenRefreshBegan = -1;
    int statusChanges = 0;
    QObject::connect(&app->controller(), &CompanionController::willChange,
                     [&](CompanionController::Field field) {
                         if (field == CompanionController::Field::status && paintsWhenRefreshBegan < 0) {
                             paintsWhenRefreshBegan = counter.paints;
                         }
                     });
    QObject::connect(&app->controller(), &CompanionController::statusChanged, [&] { ++statusChanges; });

    // Pumping events for 100 ms without showing checks that the launch task waits for the window
    // and not for a timer.
    testing::processEventsFor(100ms);
    EXPECT_FALSE(app->controller().hasRunningActions());
    EXPECT_EQ(statusChanges, 0);

    app->show();
    ASSERT_TRUE(testing::waitUntil([&] { return statusChanges > 0; }, 10s));
    ASSERT_TRUE(settled());
    EXPECT_GE(paintsWhenRefreshBegan, 1);
    // In this temp home the refresh ends at needsTailscale.
    EXPECT_EQ(app->controller().status(), CompanionStatus::needsTailscale);

    const int afterLaunch = statusChanges;
    app->content().repaint();
    app->window().hide();
    app->window().show();
    testing::processEventsFor(200ms);
    EXPECT_GT(counter.paints, paintsWhenRefreshBegan);
    EXPECT_EQ(statusChanges, afterLaunch);
}

TEST_F(Shell, LinksGivenAtStartOpenAfterTheFirstRefresh) {
    start();
    QList<int> openedAtStatusChange;
    // Records how many addresses had been opened at each status change; the last entry being 0
    // means the link opened only after the refresh had reported.
    QObject::connect(&app->controller(), &CompanionController::statusChanged,
                     [&] { openedAtStatusChange.append(static_cast<int>(openedAddresses().size())); });

    // Of the two links, only the one with the kelvane scheme is expected to reach the opener.
    app->show({QStringLiteral("kelvane://gallery/x"), QStringLiteral("https://elsewhere.example/")});
    ASSERT_TRUE(testing::waitUntil([&] { return !openedAddresses().isEmpty(); }, 20s));
    ASSERT_TRUE(settled());

    EXPECT_EQ(openedAddresses(), QStringList{QStringLiteral("kelvane://gallery/x")});
    ASSERT_FALSE(openedAtStatusChange.isEmpty());
    EXPECT_EQ(openedAtStatusChange.last(), 0);
}

// The 650 by 560 minimum holds for the shown window, for its minimum size hint and for any smaller
// resize, while larger sizes are taken exactly.
TEST_F(Shell, WindowIsCentredAndNeverSmallerThanItsContentAllows) {
    start();
    app->show();
    ASSERT_TRUE(launched());
    QMainWindow& window = app->window();

    EXPECT_GE(window.width(), 650);
    EXPECT_GE(window.height(), 560);
    EXPECT_GE(window.minimumSizeHint().width(), 650);
    EXPECT_GE(window.minimumSizeHint().height(), 560);
    // Allows 2 pixels of Manhattan distance between the centres, for rounding with odd sizes.
    const QPoint offCentre = window.geometry().center() - window.screen()->availableGeometry().center();
    EXPECT_LE(offCentre.manhattanLength(), 2);

    window.resize(300, 200);
    EXPECT_GE(window.width(), 650);
    EXPECT_GE(window.height(), 560);
    window.resize(1200, 900);
    EXPECT_EQ(window.size(), QSize(1200, 900));
}

TEST_F(Shell, MenuOffersTheApplicationsCommandsInOrder) {
    start();
    ASSERT_EQ(app->window().menuBar()->actions().size(), 1);
    QMenu* menu = app->window().menuBar()->actions().first()->menu();
    ASSERT_NE(menu, nullptr);
    // remove('&') strips the mnemonic marker so the visible title is compared.
    EXPECT_EQ(menu->title().remove(QLatin1Char('&')), QStringLiteral("Kelvane"));
    // The menu bar opens the menu on the key its title marks.
    EXPECT_EQ(QKeySequence::mnemonic(menu->title()), QKeySequence(Qt::ALT | Qt::Key_K));

    QStringList items;
    for (const QAction* action : menu->actions()) {
        items.append(action->isSeparator() ? QStringLiteral("---") : action->text());
    }
    EXPECT_EQ(items, QStringList({QStringLiteral("About Kelvane"), QStringLiteral("Open Gallery"),
                                  QStringLiteral("---"), QStringLiteral("Check for Updates\u2026"),
                                  QStringLiteral("---"), QStringLiteral("Quit")}));
    // The shortcut is checked both as a key sequence and as its portable text.
    EXPECT_EQ(menuAction(QStringLiteral("Open Gallery"))->shortcut(),
              QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_G));
    EXPECT_EQ(menuAction(QStringLiteral("Open Gallery"))->shortcut().toString(),
              QStringLiteral("Ctrl+Shift+G"));
    EXPECT_TRUE(menuAction(QStringLiteral("Check for Updates\u2026"))->shortcut().isEmpty());
}

struct OpeningCase {
    const char* name;
    int contentHeight;
};

class OpeningSize : public Shell, public ::testing::WithParamInterface<OpeningCase> {};

// Expected height is the wanted height clamped between the minimum hint and the larger of the
// available screen height and 560. For example, a 3000-tall content on a screen with 1000
// available gives 1000, and a 300-tall content gives at least 560.
TEST_P(OpeningSize, IsTheContentsFullHeightAsFarAsTheScreenAllows) {
    start(QSize(700, GetParam().contentHeight));
    app->show();
    QMainWindow& window = app->window();
    const int available = window.screen()->availableGeometry().height();
    const int wanted = window.sizeHint().height();
    ASSERT_GE(wanted, GetParam().contentHeight) << "the menu bar comes on top of the content";

    EXPECT_EQ(window.height(),
              std::clamp(wanted, window.minimumSizeHint().height(), std::max(available, 560)));
    EXPECT_GE(window.height(), 560);
    EXPECT_LE(window.height(), std::max(available, window.minimumSizeHint().height()));
    // The width follows the 700 hint exactly, since it is above the 650 minimum.
    EXPECT_EQ(window.width(), 700);
}

INSTANTIATE_TEST_SUITE_P(Contents, OpeningSize,
                         ::testing::Values(OpeningCase{"Short", 300}, OpeningCase{"Fits", 520},
                                           OpeningCase{"TallerThanTheScreen", 3000}),
                         [](const auto& info) { return std::string(info.param.name); });

// The window keeps the width it opened at and grows in height until the content gets at least what
// heightForWidth asks for at its actual width.
TEST_F(Shell, GrowsAfterTheFirstRefreshToWhatTheContentNeedsAtTheWindowsWidth) {
    startWith([](CompanionController& controller, MacUpdateCoordinator&) {
        return std::make_unique<ContentWithLongerTexts>(controller);
    });
    app->show();
    const int openedWidth = app->window().width();
    const int openedContentHeight = app->content().height();
    ASSERT_TRUE(launched());
    // Waits on the content's height, not the window's, because that is what heightForWidth is
    // compared with below.
    ASSERT_TRUE(testing::waitUntil([&] { return app->content().height() > openedContentHeight; }, 5s))
        << "the window did not grow";

    EXPECT_EQ(app->window().width(), openedWidth);
    EXPECT_GE(app->content().height(), app->content().heightForWidth(app->content().width()));
}

// With the real content view, either nothing scrolls, or the window already fills the available
// screen height.
TEST_F(Shell, AfterTheFirstRefreshShowsEveryBlockAsFarAsTheScreenAllows) {
    startWith([](CompanionController& controller, MacUpdateCoordinator& updates) {
        return std::make_unique<ContentView>(controller, updates);
    });
    app->show();
    ASSERT_TRUE(launched());
    // Gives the growth that follows the refresh time to finish before anything is measured.
    testing::processEventsFor(300ms);

    const auto* content = qobject_cast<ContentView*>(&app->content());
    ASSERT_NE(content, nullptr);
    const int available = app->window().screen()->availableGeometry().height();
    if (app->window().height() < available) {
        EXPECT_EQ(content->scrollArea()->verticalScrollBar()->maximum(), 0)
            << "the window is " << app->window().height() << " tall and still scrolls";
    } else {
        EXPECT_EQ(app->window().height(), available);
    }
}

TEST_F(Shell, NamesItselfToTheDesktopWithItsIcon) {
    // Clears any application-wide icon first, so the icon found on the window must have been set
    // by the app.
    QGuiApplication::setWindowIcon(QIcon());
    start();
    EXPECT_EQ(QGuiApplication::desktopFileName(), QStringLiteral("kelvane"));
    app->show();
    ASSERT_TRUE(testing::waitUntil([this] { return !app->window().windowIcon().isNull(); }, 10s));
    const QImage shown = app->window().windowIcon().pixmap(64, 64).toImage();
    ASSERT_FALSE(shown.isNull());
    // Compares rendered 64x64 images, which checks what is drawn rather than the icon objects.
    EXPECT_EQ(shown, applicationIcon().pixmap(64, 64).toImage());

    menuAction(QStringLiteral("About Kelvane"))->trigger();
    // The about box is looked up among the main window's children, so it must be parented to that
    // window.
    auto* about = app->window().findChild<QMessageBox*>();
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->isVisible());
    EXPECT_FALSE(about->iconPixmap().isNull());
    EXPECT_EQ(about->text(), QStringLiteral("Kelvane"));
    EXPECT_EQ(about->informativeText(), QStringLiteral("Version 1.0.0\nYour private library companion"));
    about->close();
}

// The item's enabled state follows canCheckForUpdates and also the coordinator's own busy state
// while an update downloads.
TEST_F(Shell, CheckForUpdatesFollowsWhetherTheCoordinatorCanCheck) {
    start();
    QAction* check = menuAction(QStringLiteral("Check for Updates\u2026"));
    EXPECT_TRUE(check->isEnabled());

    updater->setCanCheck(false);
    EXPECT_FALSE(check->isEnabled());
    updater->setCanCheck(true);
    EXPECT_TRUE(check->isEnabled());

    // A download under way keeps the coordinator busy, so no new check even though the updater could.
    UpdateItem update;
    // A found update makes the coordinator busy and disables the item; a failed download ends that
    // state and enables it again.
    update.version = update.displayVersion = QStringLiteral("2.1.0");
    app->updates().updaterDidFindValidUpdate(update);
    EXPECT_FALSE(check->isEnabled());
    app->updates().updaterFailedToDownloadUpdate(update, QStringLiteral("offline"));
    EXPECT_TRUE(check->isEnabled());

    check->trigger();
    // Triggering the enabled item reaches the updater exactly once.
    EXPECT_EQ(updater->checks, 1);
}

// Polls every 10 ms until the flag drops, so each health pause lasts as long as the test holds it;
// the flag must outlive the task.
QCoro::Task<> holdWhile(const bool* holding) {
    while (*holding) {
        co_await QCoro::sleepFor(10ms);
    }
}

TEST_F(Shell, OpenGalleryStaysAvailableWhileTheControllerIsBusy) {
    // Stands in for launchctl with a fake configured with no entries.
    const testing::FakeLaunchctl launchctl(home, {});
    home.launchctl = launchctl.path();
    // The health check asks a port where nothing answers, and its pauses last until the test says so.
    home.writeFile(QStringLiteral("Library/Application Support/Kelvane/gallery.config.json"),
                   QByteArray("{\"port\": ") + QByteArray::number(testing::freeLoopbackPort()) + "}\n");
    start();
    bool holding = true;
    // Each health pause now waits on holding, which keeps installAndStart busy until the test
    // clears the flag.
    app->controller().setHealthSleeper([&holding](std::chrono::milliseconds) { return holdWhile(&holding); });
    app->show();
    ASSERT_TRUE(launched());
    ASSERT_TRUE(app->controller().installed());

    app->controller().startAction(
        [](CompanionController& controller) { return controller.installAndStart(); });
    ASSERT_TRUE(testing::waitUntil([this] { return app->controller().busy(); }, 10s));
    QAction* openGallery = menuAction(QStringLiteral("Open Gallery"));
    EXPECT_TRUE(openGallery->isEnabled());
    // The gallery opens while the controller is still busy.
    openGallery->trigger();
    EXPECT_TRUE(testing::waitUntil([this] { return !openedAddresses().isEmpty(); }, 10s));
    EXPECT_TRUE(app->controller().busy());

    holding = false;
    ASSERT_TRUE(settled());
    // A gallery opened from the menu uses the product's gallery URL, not an incoming link.
    EXPECT_EQ(openedAddresses(), QStringList{productWebOrigins().galleryURL});
}

TEST_F(Shell, AnotherLaunchBringsTheWindowBackAndOpensItsLinks) {
    start();
    // Completes a refresh by blocking in QCoro::waitFor, without ever showing the window.
    QCoro::waitFor(app->controller().refresh());
    ASSERT_FALSE(app->window().isVisible());

    // Only the link with the exact lowercase scheme is expected to open; the capitalised one is
    // dropped.
    app->activate({QStringLiteral("kelvane://albums/7"), QStringLiteral("Kelvane://albums/8")});
    EXPECT_TRUE(app->window().isVisible());
    ASSERT_TRUE(settled());
    EXPECT_EQ(openedAddresses(), QStringList{QStringLiteral("kelvane://albums/7")});
}

struct LinkCase {
    const char* name;
    QString link;
    bool opens;
};

class IncomingLink : public Shell, public ::testing::WithParamInterface<LinkCase> {};

// The scheme must be exactly lowercase kelvane, with or without "//", and an accepted link reaches
// the opener unchanged. No rejected link may leave the controller showing an error.
TEST_P(IncomingLink, OpensInTheGalleryExactlyAsReceivedOnlyWithTheKelvaneScheme) {
    start();
    QCoro::waitFor(app->controller().refresh());

    app->openIncomingLink(GetParam().link);
    ASSERT_TRUE(settled());
    EXPECT_EQ(openedAddresses(), GetParam().opens ? QStringList{GetParam().link} : QStringList{});
    EXPECT_FALSE(app->controller().showingError());
}

INSTANTIATE_TEST_SUITE_P(
    Links, IncomingLink,
    ::testing::Values(
        LinkCase{.name = "GalleryPath", .link = QStringLiteral("kelvane://gallery/x"), .opens = true},
        LinkCase{.name = "Unnormalised",
                 .link = QStringLiteral("kelvane://Gallery/a b%2Fc?q=1#frag"),
                 .opens = true},
        LinkCase{.name = "OpaquePath", .link = QStringLiteral("kelvane:albums/42"), .opens = true},
        LinkCase{.name = "CapitalisedScheme", .link = QStringLiteral("Kelvane://gallery/x"), .opens = false},
        LinkCase{.name = "UpperCaseScheme", .link = QStringLiteral("KELVANE://gallery/x"), .opens = false},
        LinkCase{.name = "Https", .link = QStringLiteral("https://gallery.example/x"), .opens = false},
        LinkCase{.name = "LongerScheme", .link = QStringLiteral("kelvanex:gallery/x"), .opens = false},
        LinkCase{.name = "NoScheme", .link = QStringLiteral("gallery/x"), .opens = false},
        LinkCase{.name = "LeadingSpace", .link = QStringLiteral(" kelvane://gallery/x"), .opens = false},
        LinkCase{.name = "Empty", .link = QString(), .opens = false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace kelvane
