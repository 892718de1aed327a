/*
 * Clicks the window's buttons inside a WindowScene and checks which controller actions, desktop
 * calls and fake tool calls follow. Each test builds a scene from a SceneSetup and clicks. It then
 * calls waitForActions on the controller and settle on the scene, so both the queued work and the
 * redraw it causes are done before asserting. The running setup describes an installed agent with
 * Serve configured, where the main button opens the gallery. The parameterised TailscaleMissing
 * suite runs one body for each of two buttons.
 */
#include "controller_actions.h"
#include "gui/action_row.h"
#include "gui/elided_text_label.h"
#include "gui/footer_row.h"
#include "gui/library_folders_box.h"
#include "gui/status_pill.h"
#include "gui/status_section_box.h"
#include "support/event_wait.h"
#include "window_scene.h"

#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <gtest/gtest.h>

namespace kelvane {
namespace {

using testing::SceneSetup;
using testing::WindowScene;

// Designated initialisers leave every other SceneSetup field at its default.
const SceneSetup running{.installedVersion = testing::sceneVersion, .serveConfigured = true};

TEST(ContentViewActions, MainButtonInstallsAndStartsWhileConnectedWithoutAnAgent) {
    WindowScene scene;
    QPushButton* main = scene.view->actionRow()->mainButton();
    // A default scene, with nothing installed and Tailscale present, offers install on the main
    // button.
    ASSERT_EQ(testing::shownText(main), QStringLiteral("Install & Start"));
    main->click();
    testing::waitForActions(*scene.controller);
    scene.settle();

    // The fake launchctl being bootstrapped is how the test sees the agent installed and started;
    // the gallery opener must not run yet.
    EXPECT_TRUE(scene.launchctlBootstrapped());
    EXPECT_TRUE(scene.controller->installed());
    EXPECT_TRUE(scene.galleryOpenerArguments().isEmpty());
}

// On a tailnet where Serve is not allowed yet, Install & Start ends with the Private network box offering the
// page that allows Serve; its button opens that page rather than managing Tailscale.
TEST(ContentViewActions, TurnOnServeOpensThePageThatAllowsServe) {
    // The agent must answer, or the flow stops before it reaches the Serve step.
    WindowScene scene({.agentAnswers = true});
    scene.tailscale.leaveServeNotEnabled();
    scene.view->actionRow()->mainButton()->click();
    testing::waitForActions(*scene.controller);
    scene.settle();

    QPushButton* serve = scene.view->privateNetworkBox()->button();
    // On failure, prints the controller's error to show why the flow stopped early.
    ASSERT_EQ(testing::shownText(serve), QStringLiteral("Turn On Serve…"))
        << scene.controller->errorMessage().toStdString();
    ASSERT_TRUE(serve->isEnabled());
    // Taken before the click, so any Tailscale call the button makes shows up as growth.
    const qsizetype tailscaleCalls = scene.tailscale.calls().size();
    serve->click();
    testing::waitForActions(*scene.controller);

    // Exactly one page is opened, and its address must match in full.
    EXPECT_EQ(scene.desktop.openedUrls,
              QList<QUrl>{QUrl(QStringLiteral("https://login.tailscale.com/f/serve?node=nFakeN0de1CNTRL"))});
    EXPECT_EQ(scene.tailscale.calls().size(), tailscaleCalls) << "the Tailscale action ran instead";
}

struct TailscaleButtonCase {
    const char* name;
    // The name becomes the instantiated test's suffix.
    bool mainButton; // otherwise the Private network box's button
};

class TailscaleMissing : public ::testing::TestWithParam<TailscaleButtonCase> {};

TEST_P(TailscaleMissing, BothButtonsStartTheTailscaleAction) {
    // A null tailscale makes the scene behave as if Tailscale were not installed.
    WindowScene scene({.tailscale = nullptr});
    std::vector<bool> busyValues;
    // Records busy() at each change, so the test can see that the action set busy when it started
    // and cleared it when it finished.
    QObject::connect(scene.controller.get(), &CompanionController::busyChanged,
                     [&] { busyValues.push_back(scene.controller->busy()); });
    QPushButton* button = GetParam().mainButton ? scene.view->actionRow()->mainButton()
                                                : scene.view->privateNetworkBox()->button();
    ASSERT_EQ(testing::shownText(button), QStringLiteral("Install Tailscale…"));
    button->click();
    testing::waitForActions(*scene.controller);
    scene.settle();

    // The first recorded value shows the action began, and the last shows it ended.
    EXPECT_EQ(busyValues.front(), true);
    EXPECT_EQ(busyValues.back(), false);
    // An empty launchctl call list proves this path did not fall through to installing the agent.
    EXPECT_TRUE(scene.launchctl->calls().isEmpty()) << "Install & Start ran instead";
}

// The naming lambda gives tests such as
// Buttons/TailscaleMissing.BothButtonsStartTheTailscaleAction/MainButton.
INSTANTIATE_TEST_SUITE_P(Buttons, TailscaleMissing,
                         ::testing::Values(TailscaleButtonCase{"MainButton", true},
                                           TailscaleButtonCase{"PrivateNetworkButton", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ContentViewActions, OpenGalleryRunsTheGalleryOpenerAndTheServiceButtonRepairs) {
    WindowScene scene(running);
    scene.view->actionRow()->mainButton()->click();
    testing::waitForActions(*scene.controller);
    scene.settle();
    // The opener receives two newline-terminated lines: the script path under the scene home, then
    // the gallery URL.
    EXPECT_EQ(scene.galleryOpenerArguments(),
              (scene.home.path() + QStringLiteral("/Resources/agent/open-gallery.mjs\n") +
               productWebOrigins().galleryURL + QStringLiteral("\n"))
                  .toUtf8());
    // Opening the gallery must not reinstall an agent that is already running.
    EXPECT_FALSE(scene.launchctlBootstrapped());

    QPushButton* service = scene.view->actionRow()->serviceButton();
    // With the agent running, the service button offers repair.
    ASSERT_EQ(testing::shownText(service), QStringLiteral("Repair & Restart"));
    service->click();
    testing::waitForActions(*scene.controller);
    scene.settle();
    EXPECT_TRUE(scene.launchctlBootstrapped());
}

TEST(ContentViewActions, MainButtonDecidesAtThePressNotWhenItWasDrawn) {
    WindowScene scene(running);
    ASSERT_EQ(testing::shownText(scene.view->actionRow()->mainButton()), QStringLiteral("Open Gallery"));
    // Deleting the agent's launch plist makes the agent look uninstalled on the next refresh.
    QFile::remove(scene.home.path() +
                  QStringLiteral("/Library/LaunchAgents/com.fennmoor.kelvane-agent.plist"));
    {
        // The window misses the change and still offers the gallery.
        const QSignalBlocker quiet(scene.controller.get());
        // While the blocker lives, the controller's state changes, but no signal reaches the view.
        QCoro::waitFor(scene.controller->refresh());
    }
    ASSERT_FALSE(scene.controller->readyForGallery());
    ASSERT_EQ(testing::shownText(scene.view->actionRow()->mainButton()), QStringLiteral("Open Gallery"));

    // The stale "Open Gallery" button must still install, because the action reads the
    // controller's state at the press.
    scene.view->actionRow()->mainButton()->click();
    testing::waitForActions(*scene.controller);
    scene.settle();
    EXPECT_TRUE(scene.launchctlBootstrapped());
    EXPECT_TRUE(scene.galleryOpenerArguments().isEmpty());
}

TEST(ContentViewActions, FolderButtonsAskTheDesktopAndShowTheChoice) {
    WindowScene scene;
    // The fake desktop's picker returns this folder on its next use.
    scene.desktop.nextChoice = QStringLiteral("/Volumes/Series");
    scene.view->libraryFoldersBox()->addMediaFolderButton()->click();
    scene.settle();
    EXPECT_EQ(scene.desktop.choices, 1);
    // The new folder is appended after the existing /Volumes/Media, separated by a comma.
    EXPECT_EQ(scene.view->libraryFoldersBox()->mediaSummary()->text(),
              QStringLiteral("/Volumes/Media, /Volumes/Series"));
    // The restart that follows a choice disables the folder buttons until it is over.
    testing::waitForActions(*scene.controller);
    scene.settle();

    scene.desktop.nextChoice = QStringLiteral("/Volumes/Recipes");
    scene.view->libraryFoldersBox()->chooseCookingFolderButton()->click();
    scene.settle();
    EXPECT_EQ(scene.desktop.choices, 2);
    // The label shows the controller's own summary text, which must include the chosen folder.
    EXPECT_EQ(scene.view->libraryFoldersBox()->cookingSummary()->text(),
              scene.controller->cookingFolderSummary());
    EXPECT_TRUE(scene.view->libraryFoldersBox()->cookingSummary()->text().contains(
        QStringLiteral("/Volumes/Recipes")));
    // Waits out the second restart, so the scene ends with no action still running.
    testing::waitForActions(*scene.controller);
    scene.settle();
}

TEST(ContentViewActions, FooterRefreshesAndOpensTheLogs) {
    // With refreshed false, the pill keeps its first "Checking" label until something refreshes.
    WindowScene scene({.refreshed = false});
    ASSERT_EQ(scene.view->statusPill()->label(), QStringLiteral("Checking"));
    scene.view->footer()->refreshButton()->click();
    testing::waitForActions(*scene.controller);
    scene.settle();
    EXPECT_EQ(scene.view->statusPill()->label(), QStringLiteral("Setup needed"));

    scene.view->footer()->openLogsButton()->click();
    // The logs button opens the logs folder under the scene home through the desktop fake.
    EXPECT_EQ(scene.desktop.openedFolders,
              QStringList{scene.home.path() + QStringLiteral("/Library/Logs/Kelvane")});
}

TEST(ContentViewActions, CheckNowAsksTheUpdaterAndFollowsTheCoordinator) {
    WindowScene scene(running);
    QPushButton* checkNow = scene.view->updatesBox()->button();
    ASSERT_EQ(testing::shownText(checkNow), QStringLiteral("Check Now"));
    checkNow->click();
    // The click reaches the updater directly; userChecks counts each request.
    EXPECT_EQ(scene.updater->userChecks, 1);

    // The button's enabled state follows the updater's canCheck, both ways.
    scene.updater->setCanCheck(false);
    scene.settle();
    EXPECT_FALSE(checkNow->isEnabled());
    scene.updater->setCanCheck(true);
    scene.settle();
    EXPECT_TRUE(checkNow->isEnabled());

    // Downloading an update keeps the coordinator busy, which blocks a new check.
    scene.updater->delegate.updaterDidFindValidUpdate(testing::updateTo(QStringLiteral("2.1.0")));
    scene.settle();
    EXPECT_FALSE(checkNow->isEnabled());
    EXPECT_EQ(scene.view->updatesBox()->headlineLabel()->text(),
              QStringLiteral("Downloading Kelvane 2.1.0…"));
    // The detail label shows the coordinator's detail text as it stands.
    EXPECT_EQ(scene.view->updatesBox()->detailLabel()->text(), scene.updates->detail());
    EXPECT_TRUE(scene.view->updatesBox()->workIndicator()->isVisible());

    // Finishing the download ends the busy state, so checking is allowed again and the spinner
    // hides.
    scene.updater->delegate.updaterDidDownloadUpdate(testing::updateTo(QStringLiteral("2.1.0")));
    scene.settle();
    EXPECT_TRUE(checkNow->isEnabled());
    EXPECT_EQ(scene.view->updatesBox()->headlineLabel()->text(), QStringLiteral("Kelvane 2.1.0 is ready"));
    EXPECT_FALSE(scene.view->updatesBox()->workIndicator()->isVisible());
}

TEST(ContentViewActions, InstallerDownloadShowsHowFarItGot) {
    WindowScene scene({.tailscale = nullptr});
    const QProgressBar* progress = scene.view->actionRow()->progress();
    ASSERT_FALSE(progress->isVisible());
    // A total of -1 means the size is unknown; a QProgressBar whose maximum is 0 shows a busy
    // indicator.
    emit scene.controller->installerDownloadProgress(250, -1);
    EXPECT_TRUE(progress->isVisible());
    EXPECT_EQ(progress->maximum(), 0) << "a size not known yet shows a moving bar";
    // Once the total is known, 250 of 1000 fills a quarter of the bar.
    emit scene.controller->installerDownloadProgress(250, 1000);
    EXPECT_EQ(progress->maximum(), 1000);
    EXPECT_EQ(progress->value(), 250);
}

} // namespace
} // namespace kelvane
