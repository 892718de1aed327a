#pragma once

#include "app/companion_controller.h"

namespace kelvane::testing {

// Runs the event loop until every action the controller started has ended.
void waitForActions(CompanionController& controller);

// Starts `action` as the shells do and waits for it.
void runAction(CompanionController& controller, CompanionController::Action action);

} // namespace kelvane::testing
