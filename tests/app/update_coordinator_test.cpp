/*
 * Exercises MacUpdateCoordinator between a scripted updater and a CompanionController. The tests
 * call the updater delegate methods directly, in the order an update cycle would, and read back
 * the headline, detail, busy and can-check state the coordinator exposes. Before a relaunch, the
 * coordinator reads the Keep job file. While that file lists a running job, it keeps the install
 * handler and polls through an injected sleeper. Once no job is active, it writes the
 * approved-restart marker and then runs the handler. A RecordingSleeper makes those pauses nearly
 * instant and lets a test rewrite the job file between looks.
 */
#include "app/companion_controller.h"
#include "app/mac_update_coordinator.h"
#include "scripted_updater.h"
#include "support/event_wait.h"
#include "support/files.h"
#include "support/temp_home.h"

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace kelvane {
namespace {

using namespace std::chrono_literals;

// Texts shown right after construction when the updater is available.
const QString initialHeadline = QStringLiteral("Updates are checked automatically");
const QString initialDetail =
    QStringLiteral("Kelvane checks when the app opens, verifies each update, and asks "
                   "before restarting the app and background companion.");
// Texts while a relaunch is held back for a running Keep job.
const QString heldBackHeadline = QStringLiteral("Finishing active Keep transfers");
const QString heldBackDetail =
    QStringLiteral("Kelvane downloaded the update, but it will not interrupt a transfer. Restart begins "
                   "automatically when the active copies are safely finished.");
const QString releasedHeadline = QStringLiteral("Restarting to finish the update\u2026");
const QString releasedDetail = QStringLiteral("Keep state and partial copies remain in Application Support.");
// Texts when installing could not prepare the rollback copy.
const QString rollbackFailedHeadline =
    QStringLiteral("The update is ready, but recovery could not be prepared");
const QString rollbackFailedDetail =
    QStringLiteral("The current companion remains online. Try the update again after opening Logs.");

// One job in the running state among finished ones, which counts as an active transfer.
const QByteArray runningJob = R"({"jobs": [{"state": "done"}, {"state": "running", "id": 3}]})";
// Only done and failed jobs, so nothing is active and a relaunch goes ahead.
const QByteArray finishedJobs = R"({"jobs": [{"state": "done"}, {"state": "failed"}]})";

// The update every test offers: version is the build number '210', while the texts use
// displayVersion '2.1.0'. Signature and release notes stay empty.
UpdateItem update210() {
    return UpdateItem{
        .version = QStringLiteral("210"),
        .displayVersion = QStringLiteral("2.1.0"),
        .archiveAddress = QUrl(QStringLiteral("https://updates.example/kelvane-2.1.0.tar.xz")),
        .archiveLength = 1000,
        .edSignature = {},
        .releaseNotesAddress = {},
        .releaseNotesText = {},
    };
}

// Pauses for the Keep-transfer wait that take no real time: each records its length and lets the test
// act before the loop looks at the job file again.
struct RecordingSleeper {
    // Each call records the requested pause, then passes afterPause the 1-based count of pauses so
    // far, so a test can rewrite the job file before the next look. The 1 ms sleep still suspends
    // the task and returns to the event loop.
    Sleeper sleeper() {
        return [this](std::chrono::milliseconds pause) -> QCoro::Task<> {
            pauses.push_back(pause);
            if (afterPause) {
                afterPause(static_cast<int>(pauses.size()));
            }
            co_await QCoro::sleepFor(1ms);
        };
    }

    // Every requested pause length in call order, across all tasks that share this sleeper.
    std::vector<std::chrono::milliseconds> pauses;
    std::function<void(int)> afterPause;
};

class UpdateCoordinator : public ::testing::Test {
protected:
    UpdateCoordinator() {
        // Every test starts from an empty-object gallery config.
        home.writeFile(QStringLiteral("Library/Application Support/Kelvane/gallery.config.json"), "{}");
    }

    // A waiting task outlives its coordinator until its next pause ends; letting those pauses end here
    // lets each task see that its coordinator is gone and finish.
    ~UpdateCoordinator() override {
        testing::processEventsFor(20ms);
    }

    // Creates the controller on first use with platform version '2.0.0', which
    // InstallingPreparesTheRollbackCopy reads back as the rollback version. The controller is kept
    // so a test can reset it later. The factory's new scripted updater lands in updaters.last, and
    // the recording sleeper is set before any postponement can start a wait.
    std::unique_ptr<MacUpdateCoordinator> makeCoordinator() {
        if (!controller) {
            controller = std::make_unique<CompanionController>(home.platform(QStringLiteral("2.0.0")));
        }
        auto coordinator = std::make_unique<MacUpdateCoordinator>(controller.get(), updaters.factory());
        coordinator->setSleeper(sleeper.sleeper());
        return coordinator;
    }

    // The delegate the coordinator registered on the most recent scripted updater; valid only
    // after a coordinator has been built.
    UpdaterDelegate& delegate() const { return *updaters.last->delegate; }

    // The job file the wait polls and, below, the marker written before a relaunch goes ahead.
    QString keepJobsPath() const {
        return home.path() + QStringLiteral("/Library/Application Support/Kelvane/cache/keep-jobs.json");
    }
    QString markerPath() const {
        return home.path() +
               QStringLiteral("/Library/Application Support/Kelvane/Updates/approved-restart.json");
    }
    void writeKeepJobs(const QByteArray& contents) const {
        home.writeFile(QStringLiteral("Library/Application Support/Kelvane/cache/keep-jobs.json"), contents);
    }

    // Asks for the relaunch decision with a handler that counts its calls in `calls`.
    bool askToPostpone(int& calls) {
        // True means the coordinator keeps the handler to call later; false means the relaunch may
        // go ahead now. calls is captured by reference and must outlive any wait.
        return delegate().updaterShouldPostponeRelaunch(update210(), [&calls] { ++calls; });
    }

    testing::TempHome home;
    std::unique_ptr<CompanionController> controller;
    testing::ScriptedUpdaterFactory updaters;
    RecordingSleeper sleeper;
};

TEST_F(UpdateCoordinator, StartsIdleWithTheAutomaticCheckTexts) {
    auto coordinator = makeCoordinator();
    EXPECT_EQ(coordinator->headline(), initialHeadline);
    EXPECT_EQ(coordinator->detail(), initialDetail);
    EXPECT_FALSE(coordinator->busy());
    EXPECT_TRUE(coordinator->canCheckForUpdates());
    // The coordinator keeps the updater built by the factory and registers itself as its delegate.
    EXPECT_EQ(coordinator->updater(), updaters.last);
    EXPECT_EQ(updaters.last->delegate, coordinator.get());
}

TEST_F(UpdateCoordinator, ChecksInTheBackgroundOnceWhenAutomaticChecksAreOn) {
    auto coordinator = makeCoordinator();
    // With automatic checks on, exactly one background check starts at construction.
    EXPECT_EQ(updaters.last->backgroundChecks, 1);
    EXPECT_EQ(updaters.last->userChecks, 0);
}

TEST_F(UpdateCoordinator, ChecksNothingWhenAutomaticChecksAreOff) {
    updaters.automaticChecks = false;
    auto coordinator = makeCoordinator();
    EXPECT_EQ(updaters.last->backgroundChecks, 0);
    EXPECT_EQ(updaters.last->userChecks, 0);
}

TEST_F(UpdateCoordinator, ChecksNothingByItselfWhenToldNotTo) {
    controller = std::make_unique<CompanionController>(home.platform(QStringLiteral("2.0.0")));
    // AutomaticCheck::never suppresses the construction check, but checkForUpdates still reaches
    // the updater as a user check.
    MacUpdateCoordinator coordinator(controller.get(), updaters.factory(),
                                     MacUpdateCoordinator::AutomaticCheck::never);
    EXPECT_EQ(updaters.last->backgroundChecks, 0);
    coordinator.checkForUpdates();
    EXPECT_EQ(updaters.last->userChecks, 1);
}

struct UnavailableCase {
    const char* name;
    const char* reason;
};

class UnavailableUpdates : public UpdateCoordinator, public ::testing::WithParamInterface<UnavailableCase> {};

TEST_P(UnavailableUpdates, TheBoxSaysWhyInsteadOfPromisingChecks) {
    // Set on the factory before construction; the reason replaces the headline and leaves the
    // detail empty.
    updaters.reason = QString::fromUtf8(GetParam().reason);
    auto coordinator = makeCoordinator();
    EXPECT_EQ(coordinator->headline(), QString::fromUtf8(GetParam().reason));
    EXPECT_EQ(coordinator->detail(), QString());
}

INSTANTIATE_TEST_SUITE_P(
    Builds, UnavailableUpdates,
    ::testing::Values(UnavailableCase{"BuildWithoutUpdateSettings",
                                      "This build of Kelvane does not update itself."},
                      UnavailableCase{"PackageManagerInstallation",
                                      "Updates for this installation come from your package manager."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdateCoordinator, AnnouncesTheEndOfEveryCycleWithItsError) {
    auto coordinator = makeCoordinator();
    std::vector<std::optional<QString>> ends;
    QObject::connect(coordinator.get(), &MacUpdateCoordinator::cycleFinished,
                     [&](const std::optional<QString>& error) { ends.push_back(error); });
    // Only the cycle-end call emits cycleFinished, carrying its optional error. The find and
    // failed-download calls in between emit nothing, so two ends are recorded: nullopt, then the
    // reset message.
    delegate().updaterDidFinishUpdateCycle(std::nullopt);
    delegate().updaterDidFindValidUpdate(update210());
    delegate().updaterFailedToDownloadUpdate(update210(), QStringLiteral("The connection was reset."));
    delegate().updaterDidFinishUpdateCycle(QStringLiteral("The connection was reset."));
    EXPECT_EQ(ends, (std::vector<std::optional<QString>>{std::nullopt,
                                                         QStringLiteral("The connection was reset.")}));
}

TEST_F(UpdateCoordinator, UserCheckGoesToTheUpdater) {
    auto coordinator = makeCoordinator();
    coordinator->checkForUpdates();
    EXPECT_EQ(updaters.last->userChecks, 1);
}

TEST_F(UpdateCoordinator, FoundAndDownloadedUpdateShowsItsDisplayVersion) {
    auto coordinator = makeCoordinator();
    delegate().updaterDidFindValidUpdate(update210());
    EXPECT_TRUE(coordinator->busy());
    EXPECT_EQ(coordinator->headline(), QStringLiteral("Downloading Kelvane 2.1.0\u2026"));
    // Exactly one U+2026 ellipsis and no three-dot form.
    EXPECT_EQ(coordinator->headline().count(QChar(0x2026)), 1);
    EXPECT_FALSE(coordinator->headline().contains(QStringLiteral("...")));
    EXPECT_EQ(
        coordinator->detail(),
        QStringLiteral("The current background companion keeps running while the signed update downloads."));

    // Once downloaded, the coordinator is no longer busy and shows the ready texts.
    delegate().updaterDidDownloadUpdate(update210());
    EXPECT_FALSE(coordinator->busy());
    EXPECT_EQ(coordinator->headline(), QStringLiteral("Kelvane 2.1.0 is ready"));
    EXPECT_EQ(coordinator->detail(),
              QStringLiteral("The update is verified. Review it when you are ready; the background companion "
                             "will not restart without a visible relaunch choice."));
}

// The coordinator's answer is false whenever it is busy, even if the updater says yes, and
// canCheckForUpdatesChanged fires each time the combined value flips. Finding makes it false (1),
// downloading makes it true (2), and the updater turning off its own check makes it false (3).
TEST_F(UpdateCoordinator, CannotCheckWhileBusyEvenWhenTheUpdaterCould) {
    auto coordinator = makeCoordinator();
    int changes = 0;
    QObject::connect(coordinator.get(), &MacUpdateCoordinator::canCheckForUpdatesChanged, [&] { ++changes; });
    delegate().updaterDidFindValidUpdate(update210());
    EXPECT_TRUE(updaters.last->canCheckForUpdates());
    EXPECT_FALSE(coordinator->canCheckForUpdates());
    EXPECT_EQ(changes, 1);

    delegate().updaterDidDownloadUpdate(update210());
    EXPECT_TRUE(coordinator->canCheckForUpdates());
    EXPECT_EQ(changes, 2);

    updaters.last->setCanCheck(false);
    EXPECT_FALSE(coordinator->canCheckForUpdates());
    EXPECT_EQ(changes, 3);
}

TEST_F(UpdateCoordinator, FailedDownloadShowsTheReasonAndFreesTheButtons) {
    auto coordinator = makeCoordinator();
    delegate().updaterDidFindValidUpdate(update210());
    delegate().updaterFailedToDownloadUpdate(update210(), QStringLiteral("The connection was reset."));
    // A failed download clears busy at once, without waiting for the cycle end, and shows the
    // updater's error as the detail.
    EXPECT_FALSE(coordinator->busy());
    EXPECT_TRUE(coordinator->canCheckForUpdates());
    EXPECT_EQ(coordinator->headline(), QStringLiteral("The update could not be downloaded"));
    EXPECT_EQ(coordinator->detail(), QStringLiteral("The connection was reset."));
}

// What has happened in the cycle before it ends.
enum class CycleSoFar { nothingFound, found, downloaded, foundThenRollbackFailed, relaunchHeldBack };

struct CycleEndCase {
    const char* name;
    CycleSoFar soFar;
    bool endsWithError;
    bool busyAfterwards;
};

class UpdateCycleEnd : public UpdateCoordinator, public ::testing::WithParamInterface<CycleEndCase> {};

TEST_P(UpdateCycleEnd, SettlesBusy) {
    // Resources without the agent make the rollback preparation fail for real.
    home.resources = home.path() + QStringLiteral("/resources");
    home.writeScript(QStringLiteral("resources/runtime/bin/node"), "exit 0\n");
    auto coordinator = makeCoordinator();
    int handlerCalls = 0;
    // Replays delegate calls up to the chosen point. Found leaves the coordinator busy and
    // downloaded leaves it idle. The rollback failure keeps it busy under the rollback headline,
    // and the held-back relaunch keeps it busy while it waits on the running job.
    switch (GetParam().soFar) {
    case CycleSoFar::nothingFound:
        break;
    case CycleSoFar::found:
        delegate().updaterDidFindValidUpdate(update210());
        break;
    case CycleSoFar::downloaded:
        delegate().updaterDidFindValidUpdate(update210());
        delegate().updaterDidDownloadUpdate(update210());
        break;
    case CycleSoFar::foundThenRollbackFailed:
        delegate().updaterDidFindValidUpdate(update210());
        delegate().updaterWillInstallUpdate(update210());
        ASSERT_EQ(coordinator->headline(), rollbackFailedHeadline);
        break;
    case CycleSoFar::relaunchHeldBack:
        writeKeepJobs(runningJob);
        delegate().updaterDidFindValidUpdate(update210());
        delegate().updaterDidDownloadUpdate(update210());
        ASSERT_TRUE(askToPostpone(handlerCalls));
        break;
    }
    const std::optional<QString> error =
        GetParam().endsWithError ? std::optional(QStringLiteral("An error occurred.")) : std::nullopt;
    delegate().updaterDidFinishUpdateCycle(error);
    EXPECT_EQ(coordinator->busy(), GetParam().busyAfterwards);
    // Ending the cycle never runs a held install handler, with or without an error.
    EXPECT_EQ(handlerCalls, 0);
}

// Per the rows, a cycle end without an error clears busy except after a rollback failure or a
// held-back relaunch; one with an error clears busy in every row listed.
INSTANTIATE_TEST_SUITE_P(
    Cycles, UpdateCycleEnd,
    ::testing::Values(CycleEndCase{.name = "NothingFound",
                                   .soFar = CycleSoFar::nothingFound,
                                   .endsWithError = false,
                                   .busyAfterwards = false},
                      CycleEndCase{.name = "FoundButNotDownloaded",
                                   .soFar = CycleSoFar::found,
                                   .endsWithError = false,
                                   .busyAfterwards = false},
                      CycleEndCase{.name = "FoundThenError",
                                   .soFar = CycleSoFar::found,
                                   .endsWithError = true,
                                   .busyAfterwards = false},
                      CycleEndCase{.name = "Downloaded",
                                   .soFar = CycleSoFar::downloaded,
                                   .endsWithError = false,
                                   .busyAfterwards = false},
                      // The rollback headline also says "ready", so busy is left as the download left it.
                      CycleEndCase{.name = "ReadyHeadlineLeavesBusyAlone",
                                   .soFar = CycleSoFar::foundThenRollbackFailed,
                                   .endsWithError = false,
                                   .busyAfterwards = true},
                      CycleEndCase{.name = "ReadyHeadlineWithErrorFreesBusy",
                                   .soFar = CycleSoFar::foundThenRollbackFailed,
                                   .endsWithError = true,
                                   .busyAfterwards = false},
                      CycleEndCase{.name = "HeldBackRelaunchStaysBusy",
                                   .soFar = CycleSoFar::relaunchHeldBack,
                                   .endsWithError = false,
                                   .busyAfterwards = true},
                      CycleEndCase{.name = "HeldBackRelaunchWithErrorFreesBusy",
                                   .soFar = CycleSoFar::relaunchHeldBack,
                                   .endsWithError = true,
                                   .busyAfterwards = false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdateCoordinator, InstallingPreparesTheRollbackCopy) {
    auto coordinator = makeCoordinator();
    delegate().updaterDidDownloadUpdate(update210());
    delegate().updaterWillInstallUpdate(update210());
    // After a download, installing keeps the ready headline and copies the current companion
    // aside: the version file holds '2.0.0' from the platform, the rollback node file is
    // executable and the agent file exists.
    EXPECT_EQ(coordinator->headline(), QStringLiteral("Kelvane 2.1.0 is ready"));
    const CompanionLayout& layout = controller->layout();
    EXPECT_EQ(testing::readFile(layout.rollbackVersionFile()), "2.0.0");
    EXPECT_TRUE(QFileInfo(layout.rollbackNodeFile()).isExecutable());
    EXPECT_TRUE(QFile::exists(layout.rollbackAgentFile()));
}

struct RollbackFailureCase {
    const char* name;
    bool hasResources;
};

class RollbackNotPrepared : public UpdateCoordinator,
                            public ::testing::WithParamInterface<RollbackFailureCase> {};

TEST_P(RollbackNotPrepared, ShowsTheRecoveryTextsAndKeepsBusy) {
    if (GetParam().hasResources) {
        home.resources = home.path() + QStringLiteral("/resources");
        home.writeScript(QStringLiteral("resources/runtime/bin/node"), "exit 0\n");
    } else {
        home.resources = std::nullopt;
    }
    auto coordinator = makeCoordinator();
    delegate().updaterDidFindValidUpdate(update210());
    delegate().updaterWillInstallUpdate(update210());
    // A resource folder without the agent and no resource folder at all give the same recovery
    // texts. Busy stays set, no controller error is raised, and no rollback version file is left
    // behind.
    EXPECT_EQ(coordinator->headline(), rollbackFailedHeadline);
    EXPECT_EQ(coordinator->detail(), rollbackFailedDetail);
    EXPECT_TRUE(coordinator->busy());
    EXPECT_FALSE(controller->showingError());
    EXPECT_FALSE(QFile::exists(controller->layout().rollbackVersionFile()));
}

INSTANTIATE_TEST_SUITE_P(
    Resources, RollbackNotPrepared,
    ::testing::Values(RollbackFailureCase{.name = "NoBundledAgent", .hasResources = true},
                      RollbackFailureCase{.name = "NoResourceFolder", .hasResources = false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdateCoordinator, RelaunchesAtOnceWithoutAKeepJobFile) {
    auto coordinator = makeCoordinator();
    delegate().updaterDidDownloadUpdate(update210());
    int calls = 0;
    // With no job file, the relaunch is not postponed: the marker is written during the call, and
    // the handler is neither called nor kept. Busy and the ready headline stay as the download
    // left them.
    EXPECT_FALSE(askToPostpone(calls));
    EXPECT_TRUE(QFile::exists(markerPath()));
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(coordinator->hasPendingInstallHandler());
    EXPECT_FALSE(coordinator->busy());
    EXPECT_EQ(coordinator->headline(), QStringLiteral("Kelvane 2.1.0 is ready"));
}

TEST_F(UpdateCoordinator, RelaunchesAtOnceWhenNoJobIsActive) {
    writeKeepJobs(finishedJobs);
    auto coordinator = makeCoordinator();
    int calls = 0;
    // Here the relaunch goes ahead even though no download was reported first.
    EXPECT_FALSE(askToPostpone(calls));
    EXPECT_TRUE(QFile::exists(markerPath()));
}

TEST_F(UpdateCoordinator, HoldsTheRelaunchBackWhileAJobIsRunning) {
    writeKeepJobs(runningJob);
    auto coordinator = makeCoordinator();
    delegate().updaterDidDownloadUpdate(update210());
    int calls = 0;
    // A running job postpones the relaunch. The handler is kept uncalled, the coordinator turns
    // busy and cannot check, and the held-back texts show. The marker is not written until the
    // wait ends.
    EXPECT_TRUE(askToPostpone(calls));
    EXPECT_TRUE(coordinator->busy());
    EXPECT_FALSE(coordinator->canCheckForUpdates());
    EXPECT_TRUE(coordinator->hasPendingInstallHandler());
    EXPECT_EQ(coordinator->headline(), heldBackHeadline);
    EXPECT_EQ(coordinator->detail(), heldBackDetail);
    EXPECT_FALSE(QFile::exists(markerPath()));
    EXPECT_EQ(calls, 0);
}

TEST_F(UpdateCoordinator, RelaunchGoesOnOnceTheJobFileListsNoActiveJob) {
    writeKeepJobs(runningJob);
    // The file is cleared during the third pause, so the next look sees no active job. That gives
    // three pauses of the requested 2 s each, then the marker, then one handler call.
    sleeper.afterPause = [this](int pauses) {
        if (pauses == 3) {
            writeKeepJobs(finishedJobs);
        }
    };
    auto coordinator = makeCoordinator();
    int calls = 0;
    bool markerBeforeHandler = false;
    ASSERT_TRUE(delegate().updaterShouldPostponeRelaunch(update210(), [&] {
        ++calls;
        markerBeforeHandler = QFile::exists(markerPath());
    }));
    ASSERT_TRUE(testing::waitUntil([&] { return calls > 0; }, 10s));
    // Processes what is still queued before counting, so a second handler call would show.
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(markerBeforeHandler);
    EXPECT_EQ(sleeper.pauses, (std::vector<std::chrono::milliseconds>(3, 2s)));
    EXPECT_EQ(coordinator->headline(), releasedHeadline);
    EXPECT_EQ(coordinator->detail(), releasedDetail);
    EXPECT_TRUE(coordinator->busy());
    EXPECT_FALSE(coordinator->hasPendingInstallHandler());
}

TEST_F(UpdateCoordinator, SecondPostponementReplacesTheFirstHandler) {
    writeKeepJobs(runningJob);
    // Both waits share the sleeper, so the count of 4 includes pauses from both tasks.
    sleeper.afterPause = [this](int pauses) {
        if (pauses == 4) {
            writeKeepJobs(finishedJobs);
        }
    };
    auto coordinator = makeCoordinator();
    int firstCalls = 0;
    int secondCalls = 0;
    ASSERT_TRUE(askToPostpone(firstCalls));
    ASSERT_TRUE(askToPostpone(secondCalls));
    ASSERT_TRUE(testing::waitUntil([&] { return secondCalls > 0; }, 10s));
    // Both waiting tasks have seen the empty job file once the pauses stop.
    testing::processEventsFor(50ms);
    // The second postponement replaces the first handler: only the second runs.
    EXPECT_EQ(firstCalls, 0);
    EXPECT_EQ(secondCalls, 1);
    EXPECT_EQ(coordinator->headline(), releasedHeadline);
}

TEST_F(UpdateCoordinator, RelaunchFollowsAClearedJobFileWithinAboutTwoSecondsInRealTime) {
    writeKeepJobs(runningJob);
    auto coordinator = makeCoordinator();
    // A real sleeper, so each pause lasts as long as the coordinator asks, 2 s per the recorded
    // pauses above.
    coordinator->setSleeper([](std::chrono::milliseconds pause) { return QCoro::sleepFor(pause); });
    int calls = 0;
    ASSERT_TRUE(askToPostpone(calls));
    QElapsedTimer sinceCleared;
    QTimer::singleShot(500ms, [&] {
        writeKeepJobs(finishedJobs);
        sinceCleared.start();
    });
    ASSERT_TRUE(testing::waitUntil([&] { return calls > 0; }, 10s));
    // The file is cleared 500 ms in, and the handler must follow within 6000 ms of that, so the
    // wait must look again within that span.
    EXPECT_LT(sinceCleared.elapsed(), 6000);
    EXPECT_TRUE(QFile::exists(markerPath()));
    EXPECT_EQ(calls, 1);
}

TEST_F(UpdateCoordinator, WithoutTheControllerNothingIsHeldBackOrMarked) {
    writeKeepJobs(runningJob);
    auto coordinator = makeCoordinator();
    controller.reset();
    delegate().updaterDidFindValidUpdate(update210());
    delegate().updaterWillInstallUpdate(update210());
    int calls = 0;
    EXPECT_FALSE(askToPostpone(calls));
    delegate().updaterWillRelaunchApplication();
    EXPECT_FALSE(QFile::exists(markerPath()));
    // With the controller gone, installing keeps the downloading headline, a running job no longer
    // postpones the relaunch, and willRelaunch writes no marker.
    EXPECT_EQ(coordinator->headline(), QStringLiteral("Downloading Kelvane 2.1.0\u2026"));
}

TEST_F(UpdateCoordinator, TheKeepTransferWaitIsOneOfTheControllersActions) {
    writeKeepJobs(runningJob);
    auto coordinator = makeCoordinator();
    EXPECT_FALSE(controller->hasRunningActions());
    int calls = 0;
    ASSERT_TRUE(askToPostpone(calls));
    ASSERT_TRUE(testing::waitUntil([&] { return !sleeper.pauses.empty(); }, 10s));
    // The wait counts as a running controller action from its first pause until the handler has
    // run.
    EXPECT_TRUE(controller->hasRunningActions());
    writeKeepJobs(finishedJobs);
    ASSERT_TRUE(testing::waitUntil([&] { return !controller->hasRunningActions(); }, 10s));
    EXPECT_EQ(calls, 1);
}

TEST_F(UpdateCoordinator, WillRelaunchWritesTheMarkerAgain) {
    auto coordinator = makeCoordinator();
    int calls = 0;
    ASSERT_FALSE(askToPostpone(calls));
    QFile::remove(markerPath());
    // The marker removed after an immediate relaunch is written again when the updater announces
    // the relaunch.
    delegate().updaterWillRelaunchApplication();
    EXPECT_TRUE(QFile::exists(markerPath()));
}

TEST_F(UpdateCoordinator, NothingRunsAfterTheCoordinatorIsGone) {
    writeKeepJobs(runningJob);
    auto coordinator = makeCoordinator();
    int calls = 0;
    ASSERT_TRUE(askToPostpone(calls));
    ASSERT_TRUE(testing::waitUntil([&] { return sleeper.pauses.size() >= 2; }, 10s));
    // After two pauses the coordinator is destroyed and the job file cleared. The suspended task
    // must then neither call the handler, nor write the marker, nor pause again.
    coordinator.reset();
    writeKeepJobs(finishedJobs);
    const std::size_t pausesWhenGone = sleeper.pauses.size();
    testing::processEventsFor(100ms);
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(QFile::exists(markerPath()));
    EXPECT_LE(sleeper.pauses.size(), pausesWhenGone);
}

} // namespace
} // namespace kelvane
