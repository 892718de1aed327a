/*
 * Runs the whole update path against a loopback server and checks the order of events around the
 * relaunch. Before the relauncher is called, the new version must be current, the approved-restart
 * marker must be written and Keep transfers must have ended. The constructor publishes a signed
 * 2.1.0 archive and has the relauncher record the marker, the current target and the Keep state at
 * the moment it fires. Each test replaces the coordinator's sleeper to count pauses while the
 * relaunch is held, and in the first test the third pause marks the job done.
 */
#include "app/companion_controller.h"
#include "app/mac_update_coordinator.h"
#include "loopback_release.h"
#include "scripted_user_driver.h"
#include "support/event_wait.h"
#include "support/files.h"
#include "support/temp_home.h"
#include "tar_builder.h"
#include "updates/appcast_updater.h"

#include <QCoro/QCoroTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kelvane {
namespace {

using namespace std::chrono_literals;

// The application's update path end to end: the coordinator over the Linux updater, a signed update on a
// loopback server, a real controller in a temporary home, and a Keep job file the test rewrites.
class CoordinatedUpdate : public ::testing::Test {
protected:
    CoordinatedUpdate() {
        home.writeFile(QStringLiteral("Library/Application Support/Kelvane/gallery.config.json"), "{}");
        // The published bytes are the same bytes that were signed, so the signature check matches.
        const QByteArray archive = testing::makeTar(testing::installationEntries("2.1.0"));
        release.publish("2.1.0", archive, release.key.sign(archive));
        // Records the state at the moment of the relaunch, not what later code might leave behind.
        relauncher.atRelaunch = [this] {
            markerAtRelaunch = QFile::exists(controller.layout().approvedRestartMarkerFile());
            currentAtRelaunch = installation.currentTarget();
            keepJobsAtRelaunch = controller.hasActiveKeepTransfers();
        };
    }

    UpdaterFactory linuxUpdater() {
        return [this](UpdaterDelegate& delegate) {
            // Each updater shares the fixture's driver and relauncher, so the coordinator's
            // updater reports back to this test.
            return std::make_unique<AppcastUpdater>(release.settings(), delegate, driver, relauncher);
        };
    }

    void writeKeepJobs(const QByteArray& contents) const {
        home.writeFile(QStringLiteral("Library/Application Support/Kelvane/cache/keep-jobs.json"), contents);
    }

    testing::TempHome home;
    CompanionController controller{home.platform(QStringLiteral("1.0.0"))};
    testing::LoopbackRelease release;
    const testing::InstallationRoot& installation = release.installation;
    testing::ScriptedUserDriver driver;
    testing::RecordingRelauncher relauncher;
    bool markerAtRelaunch = false;
    // Starts true so that a relaunch that never fires cannot look as if the transfers had ended.
    bool keepJobsAtRelaunch = true;
    QString currentAtRelaunch;
};

TEST_F(CoordinatedUpdate, RelaunchWaitsForKeepTransfersAndLeavesTheMarkerFirst) {
    // A single running job is enough to hold the relaunch.
    writeKeepJobs(R"({"jobs": [{"state": "running", "id": 1}]})");
    int pauses = 0;
    MacUpdateCoordinator coordinator(&controller, linuxUpdater());
    coordinator.setSleeper([&](std::chrono::milliseconds) -> QCoro::Task<> {
        // The third pause marks the job done, so the next check lets the relaunch go and exactly
        // three pauses are expected.
        if (++pauses == 3) {
            writeKeepJobs(R"({"jobs": [{"state": "done", "id": 1}]})");
        }
        co_await QCoro::sleepFor(1ms);
    });

    // The check at construction finds, downloads and unpacks the update, then the relaunch is held.
    ASSERT_TRUE(testing::waitUntil(
        [&] { return coordinator.hasPendingInstallHandler() || !relauncher.programs.isEmpty(); }, 30s));
    // While held, nothing has been relaunched and 1.0.0 is still current; the switch to 2.1.0
    // comes before the relaunch.
    EXPECT_TRUE(relauncher.programs.isEmpty());
    EXPECT_TRUE(coordinator.busy());
    EXPECT_EQ(installation.currentTarget(), QStringLiteral("versions/1.0.0"));

    ASSERT_TRUE(testing::waitUntil([&] { return !relauncher.programs.isEmpty(); }, 30s));
    EXPECT_EQ(pauses, 3);
    EXPECT_TRUE(markerAtRelaunch);
    EXPECT_FALSE(keepJobsAtRelaunch);
    EXPECT_EQ(currentAtRelaunch, QStringLiteral("versions/2.1.0"));
    EXPECT_EQ(relauncher.programs, QStringList{installation.program()});
    EXPECT_EQ(coordinator.headline(), QStringLiteral("Restarting to finish the update\u2026"));
    // The agent's rollback copy was taken on the way.
    EXPECT_EQ(testing::readFile(controller.layout().rollbackVersionFile()), "1.0.0");
}

TEST_F(CoordinatedUpdate, WithoutKeepTransfersTheRelaunchFollowsAtOnce) {
    MacUpdateCoordinator coordinator(&controller, linuxUpdater());
    int pauses = 0;
    coordinator.setSleeper([&](std::chrono::milliseconds) -> QCoro::Task<> {
        ++pauses;
        co_await QCoro::sleepFor(1ms);
    });
    ASSERT_TRUE(testing::waitUntil([&] { return !relauncher.programs.isEmpty(); }, 30s));
    // No job file means no running transfer, so the relaunch never pauses.
    EXPECT_EQ(pauses, 0);
    EXPECT_TRUE(markerAtRelaunch);
    EXPECT_EQ(currentAtRelaunch, QStringLiteral("versions/2.1.0"));
    // Here the headline stays at the ready text, unlike the restarting text that follows a held
    // relaunch.
    EXPECT_EQ(coordinator.headline(), QStringLiteral("Kelvane 2.1.0 is ready"));
    EXPECT_FALSE(coordinator.hasPendingInstallHandler());
}

} // namespace
} // namespace kelvane
