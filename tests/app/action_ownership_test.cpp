/*
 * Tests what happens to actions when their controller is destroyed: a queued action never runs,
 * and a health wait that outlives the controller makes no further launchctl calls. The fixture
 * first makes a rollback copy with a 2.9.0 controller, then tests a 3.0.0 one whose health sleeper
 * counts pauses with short real sleeps. A third test shows that startAction defers work to the
 * event loop and that several actions end with one actionsFinished signal.
 */
#include "app/companion_controller.h"
#include "controller_actions.h"
#include "support/event_wait.h"
#include "support/fake_launchctl.h"
#include "support/temp_home.h"

#include <QCoro/QCoroTimer>
#include <gtest/gtest.h>
#include <memory>

namespace kelvane {
namespace {

using namespace std::chrono_literals;

// A restart whose new agent never answers, with a rollback copy waiting: launchctl records every call,
// and the pauses between health attempts are short real ones.
class ActionOwnership : public ::testing::Test {
protected:
    ActionOwnership() {
        home.launchctl = launchctl.path();
        // A temporary controller at an older version makes the rollback copy that a failed restart
        // would fall back on.
        CompanionController(home.platform(QStringLiteral("2.9.0"))).prepareAgentRollback();
        controller = std::make_unique<CompanionController>(home.platform(QStringLiteral("3.0.0")));
        controller->setHealthSleeper([this](std::chrono::milliseconds) -> QCoro::Task<> {
            ++pauses;
            co_await QCoro::sleepFor(10ms);
        });
    }

    QStringList launchctlCalls() const { return launchctl.calls(); }

    testing::TempHome home;
    // Declared after home, because it is built from that home.
    testing::FakeLaunchctl launchctl{home, {}};
    int pauses = 0;
    std::unique_ptr<CompanionController> controller;
};

TEST_F(ActionOwnership, ControllerGoneDuringTheHealthWaitRunsNothingAfterwards) {
    controller->startAction(&CompanionController::installAndStart);
    // The first health pause proves the bootstrap has already run; the calls recorded so far
    // become the baseline.
    ASSERT_TRUE(testing::waitUntil([&] { return pauses > 0; }, 30s));
    const QStringList callsBefore = launchctlCalls();
    ASSERT_TRUE(callsBefore.join(QString()).contains(QStringLiteral("[bootstrap]")));

    controller.reset();
    // The abandoned wait still runs to its last attempt; what would follow it (the rollback install, the
    // closing refresh) must not.
    ASSERT_TRUE(testing::waitUntil([&] { return pauses >= healthAttempts; }, 60s));
    // Extra event processing gives any leftover continuation time to call launchctl before the
    // comparison.
    testing::processEventsFor(200ms);
    EXPECT_EQ(launchctlCalls(), callsBefore);
}

TEST_F(ActionOwnership, QueuedActionNeverStartsOnAControllerThatIsGone) {
    controller->startAction(&CompanionController::installAndStart);
    // Destroyed before the event loop runs, so the deferred action finds its controller gone.
    controller.reset();
    testing::processEventsFor(200ms);
    EXPECT_TRUE(launchctlCalls().isEmpty());
}

TEST_F(ActionOwnership, ActionsStartAfterTheCallerReturnsAndAreAwaitedTogether) {
    // A sleeper that returns at once lets the health wait finish without real delay.
    controller->setHealthSleeper([](std::chrono::milliseconds) -> QCoro::Task<> { co_return; });
    int finished = 0;
    QObject::connect(controller.get(), &CompanionController::actionsFinished, [&] { ++finished; });
    controller->startAction(&CompanionController::refresh);
    controller->startAction(&CompanionController::installAndStart);
    // Straight after startAction nothing has run yet, so busy is still false while
    // hasRunningActions is already true.
    EXPECT_FALSE(controller->busy());
    EXPECT_TRUE(controller->hasRunningActions());

    testing::waitForActions(*controller);
    EXPECT_FALSE(controller->hasRunningActions());
    // Both actions together produce a single actionsFinished.
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(controller->busy());
    EXPECT_TRUE(launchctlCalls().join(QString()).contains(QStringLiteral("[bootstrap]")));
}

} // namespace
} // namespace kelvane
