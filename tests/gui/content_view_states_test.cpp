/*
 * Checks, for each case in a table of controller states, what the content window shows: the status
 * pill's text, symbol and color, the summary, the main and service buttons, the progress bar, the
 * private network box and the library folder buttons. Each case builds a WindowScene from its
 * SceneSetup. A busy case first starts Install & Start with the health sleeper held at a gate,
 * waits until the controller reports busy and installed, and settles the scene before the view is
 * read. Detail lines and the media folder summary are compared with the controller's own getters,
 * while fixed texts, symbols and colors come from the case. At the end of the test the gate is
 * opened and the controller's actions are awaited, so no action is left running when the scene
 * goes away.
 */
#include "controller_actions.h"
#include "gui/action_row.h"
#include "gui/elided_text_label.h"
#include "gui/footer_row.h"
#include "gui/library_folders_box.h"
#include "gui/semantic_style.h"
#include "gui/status_pill.h"
#include "gui/status_section_box.h"
#include "gui/symbol_label.h"
#include "support/event_wait.h"
#include "window_scene.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <gtest/gtest.h>

namespace kelvane {
namespace {

using testing::SceneSetup;

// A null .tailscale value, used by the TailscaleNotInstalled case, whose expected texts ask for
// Tailscale to be installed.
const char* const noTailscale = nullptr;
// Shared by the four cases whose network box reports a working connection; BusyInstalling has the
// same empty setup as NeedsInstallWhileConnected, yet expects a repair headline instead.
const QString connectedHeadline = QStringLiteral("Tailscale is connected");

// Expected label and symbol of one button, compared with what testing::shownText and
// testing::shownSymbol read from that button.
struct ShownAction {
    QString label;
    QString symbol;
};

// One row of the state table: a scene setup plus the texts, symbols and colors the window should
// show for it. Enabled states are not listed here but are derived from busy.
struct WindowStateCase {
    // Becomes the suffix of the test name through the generator at the end of the instantiation,
    // so each case needs a distinct name made only of letters, digits or underscores, as gtest
    // requires.
    const char* name = nullptr;
    // Left empty, the scene is built from SceneSetup's own defaults; NeedsInstallWhileConnected
    // and BusyInstalling use it unchanged.
    SceneSetup setup = {};
    // Holds an Install & Start in its health wait while the window is looked at.
    bool busy = false;

    QString pill = {};
    QString pillSymbol = {};
    // A named color, resolved with semanticColor against the view's palette before comparing, so
    // the case does not depend on the palette in use.
    SemanticColor pillColor = SemanticColor::secondary;
    QString summary = {};
    ShownAction main = {};
    // When set, its label and symbol are checked, and the button must be enabled exactly when the
    // case is not busy.
    std::optional<ShownAction> service = std::nullopt; // nothing: the service button is hidden
    QString networkHeadline = {};
    QString networkSymbol = {};
    QString networkButton = {};
    // Chooses between green and orange for the network box's symbol; no other color is expected
    // there.
    bool networkGreen = false;
};

// Parameterised over WindowStateCase; it holds no state of its own, and each test builds its own
// scene.
class WindowState : public ::testing::TestWithParam<WindowStateCase> {};

TEST_P(WindowState, ShowsTextsSymbolsAndButtonsOfTheState) {
    const WindowStateCase& expected = GetParam();
    testing::WindowScene scene(expected.setup);
    // Stays closed while the test runs; only a busy case hands it to the controller, and the test
    // opens it at the end.
    testing::Gate healthGate;
    if (expected.busy) {
        // Replaces the controller's pause between health checks with a wait at healthGate, given
        // the pause it asked for, so Install & Start can be held in its health wait while the
        // window is inspected.
        scene.controller->setHealthSleeper([&healthGate](std::chrono::milliseconds pause) {
            return testing::waitAtGate(&healthGate, pause);
        });
        // The test then polls for the action's progress rather than relying on this call's return.
        scene.controller->startAction(&CompanionController::installAndStart);
        // Busy and installed together mark the point past the install step, inside the held health
        // wait. The ASSERT ends the test if that point is not reached within 20 seconds.
        ASSERT_TRUE(
            testing::waitUntil([&] { return scene.controller->busy() && scene.controller->installed(); },
                               std::chrono::seconds(20)));
        // Settles the scene so the view has caught up with the controller's busy state before any
        // widget is read.
        scene.settle();
    }
    const ContentView& view = *scene.view;

    EXPECT_EQ(view.statusPill()->label(), expected.pill);
    EXPECT_EQ(view.statusPill()->symbol(), expected.pillSymbol);
    // Compared as resolved colors, so a case naming SemanticColor::blue passes only if the pill
    // uses the palette's blue.
    EXPECT_EQ(view.statusPill()->color(), semanticColor(expected.pillColor, view.palette()));
    EXPECT_EQ(view.summaryLabel()->text(), expected.summary);
    // The detail text is taken from the controller, not from the case, so only its passing through
    // to the label is checked.
    EXPECT_EQ(view.detailLabel()->text(), scene.controller->detail());

    const QPushButton* main = view.actionRow()->mainButton();
    EXPECT_EQ(testing::shownText(main), expected.main.label);
    EXPECT_EQ(testing::shownSymbol(main), expected.main.symbol);
    // Enabled exactly when the case is not busy; with busy true, the main button must be disabled.
    EXPECT_EQ(main->isEnabled(), !expected.busy);
    const QPushButton* service = view.actionRow()->serviceButton();
    // Visibility must match whether the case lists a service action; only RunningAndConnected and
    // AgentOfAnEarlierVersion expect the button shown.
    EXPECT_EQ(service->isVisible(), expected.service.has_value());
    if (expected.service) {
        EXPECT_EQ(testing::shownText(service), expected.service->label);
        EXPECT_EQ(testing::shownSymbol(service), expected.service->symbol);
        EXPECT_EQ(service->isEnabled(), !expected.busy);
    }
    // The progress bar shows only while an action runs, which in this table is only the
    // BusyInstalling case.
    EXPECT_EQ(view.actionRow()->progress()->isVisible(), expected.busy);

    const StatusSectionBox* network = view.privateNetworkBox();
    EXPECT_EQ(network->headlineLabel()->text(), expected.networkHeadline);
    // As with the main detail, the network detail is compared with the controller's
    // tailscaleDetail().
    EXPECT_EQ(network->detailLabel()->text(), scene.controller->tailscaleDetail());
    EXPECT_EQ(network->symbolLabel()->symbol(), expected.networkSymbol);
    EXPECT_EQ(
        network->symbolLabel()->color(),
        semanticColor(expected.networkGreen ? SemanticColor::green : SemanticColor::orange, view.palette()));
    EXPECT_EQ(testing::shownText(network->button()), expected.networkButton);
    EXPECT_EQ(network->button()->isEnabled(), !expected.busy);

    // Both folder buttons are locked while busy, like the main and service buttons.
    EXPECT_EQ(view.libraryFoldersBox()->addMediaFolderButton()->isEnabled(), !expected.busy);
    EXPECT_EQ(view.libraryFoldersBox()->chooseCookingFolderButton()->isEnabled(), !expected.busy);
    // Compared with mediaFolderSummary(), so text() must hold the summary as given, whatever the
    // label draws on screen.
    EXPECT_EQ(view.libraryFoldersBox()->mediaSummary()->text(), scene.controller->mediaFolderSummary());

    // Neither the footer nor Check Now follow the controller's busy flag.
    EXPECT_TRUE(view.updatesBox()->button()->isEnabled());
    // The same symbol in every case, since the updates box does not change with the companion
    // states tested here.
    EXPECT_EQ(testing::shownSymbol(view.updatesBox()->symbolLabel()), QStringLiteral("arrow.down.app.fill"));
    EXPECT_TRUE(view.footer()->refreshButton()->isEnabled());
    EXPECT_TRUE(view.footer()->openLogsButton()->isEnabled());
    // Fixed for all cases because none of them sets onLinux; the Linux wording is checked in the
    // PlatformWording suite.
    EXPECT_EQ(view.footer()->versionLabel()->text(),
              QStringLiteral("Version 2.0.0 · Settings stay on this Mac"));

    // Opening the gate releases a held Install & Start. Waiting for the controller's actions and
    // settling afterwards means the scene is torn down with no action in flight. For cases that
    // never used the gate, this step only waits for actions already done.
    healthGate.open();
    testing::waitForActions(*scene.controller);
    scene.settle();
}

// The cases differ mainly by SceneSetup. With refreshed false, the window stays in its first
// checking state. An empty setup gives a machine without the companion installed. installedVersion
// equal to testing::sceneVersion together with serveConfigured gives the running state, while
// 1.0.0 there gives Update ready, with Finish Update as the service action. A tailscale value of
// needs-login asks for sign-in. A launchctlPrint command that prints launchctl's not-found text
// and fails yields Stopped.
INSTANTIATE_TEST_SUITE_P(
    States, WindowState,
    ::testing::Values(
        WindowStateCase{
            .name = "StillChecking",
            .setup = {.refreshed = false},
            .pill = QStringLiteral("Checking"),
            .pillSymbol = QStringLiteral("arrow.triangle.2.circlepath"),
            .pillColor = SemanticColor::secondary,
            .summary = QStringLiteral("Checking the companion service…"),
            .main = {QStringLiteral("Checking…"), QStringLiteral("arrow.triangle.2.circlepath")},
            .networkHeadline = QStringLiteral("Checking Tailscale…"),
            .networkSymbol = QStringLiteral("arrow.triangle.2.circlepath"),
            .networkButton = QStringLiteral("Checking…"),
            .networkGreen = false,
        },
        WindowStateCase{
            .name = "NeedsInstallWhileConnected",
            .setup = {},
            .pill = QStringLiteral("Setup needed"),
            .pillSymbol = QStringLiteral("square.and.arrow.down"),
            .pillColor = SemanticColor::blue,
            .summary = QStringLiteral("Install the companion once on this Mac."),
            .main = {QStringLiteral("Install & Start"), QStringLiteral("play.fill")},
            .networkHeadline = connectedHeadline,
            .networkSymbol = QStringLiteral("lock.shield.fill"),
            .networkButton = QStringLiteral("Open Tailscale"),
            .networkGreen = true,
        },
        WindowStateCase{
            .name = "RunningAndConnected",
            .setup = {.installedVersion = testing::sceneVersion, .serveConfigured = true},
            .pill = QStringLiteral("Online"),
            .pillSymbol = QStringLiteral("checkmark.circle.fill"),
            .pillColor = SemanticColor::green,
            .summary = QStringLiteral("This Mac is ready for your gallery."),
            .main = {QStringLiteral("Open Gallery"), QStringLiteral("rectangle.portrait.and.arrow.right")},
            .service = ShownAction{QStringLiteral("Repair & Restart"),
                                   QStringLiteral("wrench.and.screwdriver")},
            .networkHeadline = connectedHeadline,
            .networkSymbol = QStringLiteral("lock.shield.fill"),
            .networkButton = QStringLiteral("Open Tailscale"),
            .networkGreen = true,
        },
        WindowStateCase{
            .name = "TailscaleNotInstalled",
            .setup = {.tailscale = noTailscale},
            .pill = QStringLiteral("Tailscale needed"),
            .pillSymbol = QStringLiteral("network.slash"),
            .pillColor = SemanticColor::orange,
            .summary = QStringLiteral("Tailscale needs to be installed"),
            .main = {QStringLiteral("Install Tailscale…"), QStringLiteral("square.and.arrow.down")},
            .networkHeadline = QStringLiteral("Tailscale needs to be installed"),
            .networkSymbol = QStringLiteral("square.and.arrow.down"),
            .networkButton = QStringLiteral("Install Tailscale…"),
            .networkGreen = false,
        },
        WindowStateCase{
            .name = "NeedsSignIn",
            .setup = {.tailscale = "needs-login",
                      .installedVersion = testing::sceneVersion,
                      .serveConfigured = true},
            .pill = QStringLiteral("Tailscale needed"),
            .pillSymbol = QStringLiteral("network.slash"),
            .pillColor = SemanticColor::orange,
            .summary = QStringLiteral("Tailscale needs your sign-in"),
            .main = {QStringLiteral("Open Tailscale"), QStringLiteral("network.slash")},
            .networkHeadline = QStringLiteral("Tailscale needs your sign-in"),
            .networkSymbol = QStringLiteral("network.slash"),
            .networkButton = QStringLiteral("Open Tailscale"),
            .networkGreen = false,
        },
        WindowStateCase{
            .name = "AgentOfAnEarlierVersion",
            .setup = {.installedVersion = QStringLiteral("1.0.0"), .serveConfigured = true},
            .pill = QStringLiteral("Update ready"),
            .pillSymbol = QStringLiteral("arrow.triangle.2.circlepath.circle.fill"),
            .pillColor = SemanticColor::blue,
            .summary = QStringLiteral("The new app is installed. Finish the update."),
            .main = {QStringLiteral("Open Gallery"), QStringLiteral("rectangle.portrait.and.arrow.right")},
            .service = ShownAction{QStringLiteral("Finish Update"),
                                   QStringLiteral("arrow.triangle.2.circlepath.circle.fill")},
            .networkHeadline = connectedHeadline,
            .networkSymbol = QStringLiteral("lock.shield.fill"),
            .networkButton = QStringLiteral("Open Tailscale"),
            .networkGreen = true,
        },
        WindowStateCase{
            .name = "StoppedWithLaunchctlsWord",
            .setup = {.installedVersion = testing::sceneVersion,
                      .serveConfigured = true,
                      .launchctlPrint = "printf 'Bad request.\\nCould not find service\\n\\n' >&2; exit 113"},
            .pill = QStringLiteral("Stopped"),
            .pillSymbol = QStringLiteral("exclamationmark.circle"),
            .pillColor = SemanticColor::orange,
            .summary = QStringLiteral("The companion needs to be restarted."),
            .main = {QStringLiteral("Repair & Restart"), QStringLiteral("wrench.and.screwdriver")},
            .networkHeadline = connectedHeadline,
            .networkSymbol = QStringLiteral("lock.shield.fill"),
            .networkButton = QStringLiteral("Open Tailscale"),
            .networkGreen = true,
        },
        // Install & Start has written the definition and waits for the agent's answer.
        WindowStateCase{
            .name = "BusyInstalling",
            .setup = {},
            .busy = true,
            .pill = QStringLiteral("Setup needed"),
            .pillSymbol = QStringLiteral("square.and.arrow.down"),
            .pillColor = SemanticColor::blue,
            .summary = QStringLiteral("Install the companion once on this Mac."),
            .main = {QStringLiteral("Repair & Restart"), QStringLiteral("wrench.and.screwdriver")},
            .networkHeadline = QStringLiteral("Private sharing needs repair"),
            .networkSymbol = QStringLiteral("exclamationmark.shield"),
            .networkButton = QStringLiteral("Open Tailscale"),
            .networkGreen = true,
        }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace kelvane
