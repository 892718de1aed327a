/*
 * Tests how actions wait on the shared action lock. One parameterised test crosses each locked
 * action with three behaviours of a second holder: absent, releasing during the first pause, or
 * never releasing. The injected sleeper counts pauses and checks, while the lock is still held
 * elsewhere, that the action's effect has not appeared yet. Each action supplies a prepare step, a
 * run step and a probe of its visible result, so one test body covers every combination. Two fixed
 * tests cover the rollback copy, which refuses instead of waiting, and a nested action in one
 * process, which must not wait on its own lock.
 */
#include "app/companion_controller.h"
#include "controller_actions.h"
#include "installed_definition.h"
#include "support/lock_holder.h"
#include "support/recording_desktop.h"
#include "support/temp_home.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <memory>

namespace kelvane {
namespace {

using namespace std::chrono_literals;

const QString waitingLine = QStringLiteral("Waiting for another Kelvane action to finish…");
const QString stillRunning =
    QStringLiteral("Another Kelvane action is still running. Try again when it has finished.");
const QString dataFolder = QStringLiteral("Library/Application Support/Kelvane");
const QString chosenFolder = QStringLiteral("/Volumes/Media");

// An action that changes files or the agent, and what it changes that the test can see.
struct LockedAction {
    const char* name;
    // Seeds the temporary home before the run and may do nothing.
    void (*prepare)(const testing::TempHome& home);
    void (*run)(CompanionController& controller);
    // Read both inside the sleeper, while another holder has the lock, and after the run, so it
    // must turn true only once the action has really done its work.
    bool (*changed)(const testing::TempHome& home);
};

QString homeFile(const testing::TempHome& home, const QString& relative) {
    return home.path() + QLatin1Char('/') + relative;
}

const QString configFile = dataFolder + QStringLiteral("/gallery.config.json");
const QString markerFile = dataFolder + QStringLiteral("/Updates/approved-restart.json");

// True only if the configuration opens and its raw bytes contain the chosen path as UTF-8; a
// missing or unreadable file counts as unchanged.
bool configNamesChosenFolder(const testing::TempHome& home) {
    QFile file(homeFile(home, configFile));
    return file.open(QIODevice::ReadOnly) && file.readAll().contains(chosenFolder.toUtf8());
}

const LockedAction lockedActions[] = {
    {.name = "MediaFolderChoice",
     .prepare = [](const testing::TempHome& home) { home.writeFile(configFile, "{}"); },
     .run =
         [](CompanionController& controller) {
             controller.chooseMediaFolder();
             testing::waitForActions(controller);
         },
     .changed = configNamesChosenFolder},
    {.name = "InstallAndStart",
     .prepare = [](const testing::TempHome&) {},
     .run =
         [](CompanionController& controller) {
             // Nothing is prepared for this action, so the configuration file merely existing
             // after the run shows that the install went ahead.
             testing::runAction(controller, &CompanionController::installAndStart);
         },
     .changed = [](const testing::TempHome& home) { return QFile::exists(homeFile(home, configFile)); }},
    {.name = "FinishingAnApprovedUpdate",
     .prepare =
         [](const testing::TempHome& home) {
             // The marker gives finishApprovedUpdateIfNeeded work to do, and its removal is the
             // change the probe looks for.
             home.writeFile(configFile, "{}");
             home.writeFile(markerFile, "{}");
         },
     .run =
         [](CompanionController& controller) {
             testing::runAction(controller, &CompanionController::finishApprovedUpdateIfNeeded);
         },
     .changed = [](const testing::TempHome& home) { return !QFile::exists(homeFile(home, markerFile)); }},
};

// How the second lock holder behaves: never created, released from inside the first pause, or kept
// for the whole test.
enum class OtherFrontEnd { absent, finishesWhileWaiting, neverFinishes };

struct LockCase {
    const char* name;
    OtherFrontEnd other;
    int waitingLines;
    // Expected sleeper calls; the 4 in GivesUpAtTheLimit equals the 1 s limit divided by the 250
    // ms poll set in the test.
    int pauses;
    bool changed;
    // True when the run must end with the still-running message as the controller's error.
    bool fails;
};

const LockCase lockCases[] = {
    {.name = "Alone",
     .other = OtherFrontEnd::absent,
     .waitingLines = 0,
     .pauses = 0,
     .changed = true,
     .fails = false},
    {.name = "WaitsForTheOther",
     .other = OtherFrontEnd::finishesWhileWaiting,
     .waitingLines = 1,
     .pauses = 1,
     .changed = true,
     .fails = false},
    {.name = "GivesUpAtTheLimit",
     .other = OtherFrontEnd::neverFinishes,
     .waitingLines = 1,
     .pauses = 4,
     .changed = false,
     .fails = true},
};

// Launchctl is absent, so a restart fails at once; what matters here is whether the action ran and when.
class ActionLock : public ::testing::TestWithParam<std::tuple<LockedAction, LockCase>> {
protected:
    // The desktop answers the folder dialog with chosenFolder at once, and every progress step is
    // collected so the waiting line can be counted.
    ActionLock() {
        controller.setDesktop(&desktop);
        desktop.nextChoice = chosenFolder;
        QObject::connect(&controller, &CompanionController::progressReported,
                         [this](const QString& step) { steps.append(step); });
    }

    testing::TempHome home;
    testing::RecordingDesktop desktop;
    // Declared after home, so home is already built when its platform is read; members are
    // initialised in declaration order.
    CompanionController controller{home.platform()};
    QStringList steps;
};

TEST_P(ActionLock, SecondFrontEndWaitsVisiblyAndNeverInterleaves) {
    const auto& [action, row] = GetParam();
    action.prepare(home);
    // The data folder is created in every case, so Alone differs from the other cases only by
    // having no second holder.
    QDir().mkpath(homeFile(home, dataFolder));
    std::unique_ptr<testing::LockHolder> other;
    if (row.other != OtherFrontEnd::absent) {
        // Takes the controller's own lock file through a separate holder; the assertion ends the
        // test if the lock was not obtained.
        other = std::make_unique<testing::LockHolder>(controller.layout().actionLockFile());
        ASSERT_TRUE(other->holding());
    }
    int pauses = 0;
    bool changedWhileHeld = false;
    // The sleeper replaces real waiting, so each call is one poll round and the test never
    // actually sleeps.
    controller.setActionLockWaiting(
        {.limit = 1s, .poll = 250ms, .sleeper = [&](std::chrono::milliseconds) -> QCoro::Task<> {
             ++pauses;
             // Once set it stays set, so a single pause that sees the effect fails the check after
             // the run.
             changedWhileHeld = changedWhileHeld || action.changed(home);
             if (row.other == OtherFrontEnd::finishesWhileWaiting) {
                 // Releasing inside the first pause lets the next poll take the lock, which is why
                 // this case expects exactly one pause.
                 other->release();
             }
             co_return;
         }});

    action.run(controller);

    // The collected steps are printed only when the count differs, to show what was reported
    // instead.
    EXPECT_EQ(steps.count(waitingLine), row.waitingLines) << steps.join('\n').toStdString();
    EXPECT_EQ(pauses, row.pauses);
    EXPECT_FALSE(changedWhileHeld);
    EXPECT_EQ(action.changed(home), row.changed);
    // Compared against fails, so the successful cases also check that the error is not the
    // still-running message.
    EXPECT_EQ(controller.errorMessage() == stillRunning, row.fails)
        << controller.errorMessage().toStdString();
    if (row.fails) {
        EXPECT_TRUE(controller.showingError());
    }
    // Whether it waited or gave up, the controller must end not busy and no longer showing the
    // waiting line.
    EXPECT_FALSE(controller.busy());
    EXPECT_NE(controller.detail(), waitingLine);
}

INSTANTIATE_TEST_SUITE_P(FrontEnds, ActionLock,
                         ::testing::Combine(::testing::ValuesIn(lockedActions),
                                            ::testing::ValuesIn(lockCases)),
                         [](const auto& info) {
                             // Test names join action and case, for example
                             // InstallAndStartGivesUpAtTheLimit.
                             return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
                         });

// The copy to fall back on is made while the updater waits for an answer, so it cannot wait for the lock.
TEST_F(ActionLock, RollbackCopyIsRefusedWhileAnotherFrontEndHoldsTheLock) {
    QDir().mkpath(homeFile(home, dataFolder));
    // Held for the whole try block, and no sleeper is set here, so the call has to throw rather
    // than pause.
    testing::LockHolder other(controller.layout().actionLockFile());
    ASSERT_TRUE(other.holding());
    try {
        controller.prepareAgentRollback();
        ADD_FAILURE() << "the rollback copy was made under another front end's lock";
    } catch (const CompanionError& error) {
        EXPECT_EQ(error.userFacingDescription(), stillRunning);
    }
    // A refused copy must not leave a partial rollback directory behind.
    EXPECT_FALSE(QFileInfo::exists(controller.layout().rollbackDirectory()));

    // Once the other holder lets go, the same call succeeds and writes the version file.
    other.release();
    controller.prepareAgentRollback();
    EXPECT_TRUE(QFileInfo::exists(controller.layout().rollbackVersionFile()));
}

// Re-entrant within one process: the reinstall that finishes an approved update starts while that action
// holds the lock, and must not wait for itself.
TEST_F(ActionLock, NestedActionOfOneFrontEndDoesNotWaitForItself) {
    // Any pause would mean the nested reinstall waited on a lock its own front end already holds.
    int pauses = 0;
    controller.setActionLockWaiting(
        {.limit = 1s, .poll = 250ms, .sleeper = [&](std::chrono::milliseconds) -> QCoro::Task<> {
             ++pauses;
             co_return;
         }});
    home.writeFile(configFile, "{}");
    home.writeFile(markerFile, "{}");
    // An installed definition is written so that finishing the update goes on to the reinstall
    // whose step is checked below.
    testing::writeInstalledDefinition(home, true, QStringLiteral("0.9.0"));

    testing::runAction(controller, &CompanionController::finishApprovedUpdateIfNeeded);

    EXPECT_EQ(pauses, 0);
    EXPECT_TRUE(steps.contains(QStringLiteral("Preparing folders and configuration…")))
        << steps.join('\n').toStdString();
    // The reinstall may still fail for other reasons; only the still-running error is ruled out.
    EXPECT_NE(controller.errorMessage(), stillRunning);
    EXPECT_FALSE(QFile::exists(homeFile(home, markerFile)));
}

} // namespace
} // namespace kelvane
