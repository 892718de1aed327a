#pragma once

#include <chrono>
#include <functional>

namespace kelvane::testing {

// Handles events until `condition` holds or `deadline` has passed; says which.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline);

// Handles events for `duration`, for a test that shows that something does not happen.
void processEventsFor(std::chrono::milliseconds duration);

} // namespace kelvane::testing
