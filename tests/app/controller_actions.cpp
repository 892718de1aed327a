/*
 * Test helpers that run controller actions to completion: runAction starts an action, then waits
 * in a local event loop for actionsFinished.
 */
#include "controller_actions.h"

#include <QEventLoop>

namespace kelvane::testing {

void waitForActions(CompanionController& controller) {
    QEventLoop loop;
    QObject::connect(&controller, &CompanionController::actionsFinished, &loop, &QEventLoop::quit);
    // Checked after connecting; the loop is skipped when nothing is running, because no signal
    // would end it.
    if (controller.hasRunningActions()) {
        loop.exec();
    }
}

void runAction(CompanionController& controller, CompanionController::Action action) {
    controller.startAction(std::move(action));
    waitForActions(controller);
}

} // namespace kelvane::testing
