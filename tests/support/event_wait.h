#pragma once

#include <chrono>
#include <functional>

namespace kelvane::testing {

// Handles events until `condition` holds or `deadline` has passed; says which.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline);

} // namespace kelvane::testing
