/*
 * Tests per-program time limits. A fake tailscale, a fake launchctl or a node script that never
 * answers is given a 300 ms limit. The controller must then end in that program's failure state,
 * with a sentence that names the program and reads 0.3 seconds.
 */
#include "app/companion_controller.h"
#include "installed_definition.h"
#include "support/fake_launchctl.h"
#include "support/fake_tailscale.h"
#include "support/temp_home.h"

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

namespace kelvane {
namespace {

using namespace std::chrono_literals;

// Programs that never answer, with the controller's limit for that program shortened (the others keep
// theirs, so a slow machine cannot trip them): each ends up in the state or alert its failure would give,
// with a sentence naming the program and the time.
class ChildTimeLimit : public ::testing::Test {
protected:
    ChildTimeLimit() {
        // Points tailscale lookup at the fake's candidate paths.
        home.tailscaleCandidates = tailscale.candidates();
        home.writeFile(QStringLiteral("Library/Application Support/Kelvane/gallery.config.json"), "{}");
    }

    std::unique_ptr<CompanionController>
    controller(const CompanionController::ChildTimeLimits& limits) const {
        auto companion = std::make_unique<CompanionController>(home.platform(QStringLiteral("1.0.0")));
        // Limits are set before any action runs, so the first refresh already uses them.
        companion->setChildTimeLimits(limits);
        return companion;
    }

    testing::TempHome home;
    testing::FakeTailscale tailscale;
};

TEST_F(ChildTimeLimit, SilentTailscaleLeavesItUnavailable) {
    tailscale.setStatus(QStringLiteral("hang"));
    // 300 ms shows up in the sentence as 0.3 seconds.
    const auto companion = controller({.tailscaleStatus = 300ms, .tailscaleServe = 300ms, .launchctl = {}});
    QCoro::waitFor(companion->refresh());

    EXPECT_EQ(companion->tailscaleSnapshot().state, TailscaleConnectionState::unavailable);
    EXPECT_EQ(companion->status(), CompanionStatus::needsTailscale);
    EXPECT_EQ(companion->detail(), QStringLiteral("Tailscale did not answer within 0.3 seconds."));
}

TEST_F(ChildTimeLimit, SilentLaunchdStopsTheCompanionWithItsSentence) {
    tailscale.setStatus(QStringLiteral("running"));
    testing::writeInstalledDefinition(home, true, QStringLiteral("1.0.0"));
    // The print subcommand runs sleep 1000, so that call hangs until its limit cuts it off.
    const testing::FakeLaunchctl launchctl(home, {.print = "exec sleep 1000"});
    home.launchctl = launchctl.path();
    const auto companion = controller({.launchctl = {.command = 300ms, .bootout = 300ms}});
    QCoro::waitFor(companion->refresh());

    EXPECT_EQ(companion->status(), CompanionStatus::stopped);
    EXPECT_EQ(companion->detail(), QStringLiteral("launchctl did not answer within 0.3 seconds."));
}

TEST_F(ChildTimeLimit, SilentGalleryOpenerIsReported) {
    tailscale.setStatus(QStringLiteral("running"));
    testing::writeInstalledDefinition(home, true, QStringLiteral("1.0.0"));
    home.resources = home.path() + QStringLiteral("/Resources");
    // The runtime's node is a script that only sleeps, so running the opener hangs.
    home.writeScript(QStringLiteral("Resources/runtime/bin/node"), "exec sleep 1000\n");
    home.writeFile(QStringLiteral("Resources/agent/open-gallery.mjs"), "// opener\n");
    const auto companion = controller({.launchctl = {}, .galleryOpener = 300ms});
    QCoro::waitFor(companion->refresh());
    QCoro::waitFor(companion->openGallery());

    EXPECT_TRUE(companion->showingError());
    EXPECT_EQ(companion->errorMessage(),
              QStringLiteral("The gallery opener did not answer within 0.3 seconds."));
}

} // namespace
} // namespace kelvane
