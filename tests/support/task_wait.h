#pragma once

#include <QCoro/QCoroTask>

namespace kelvane::testing {

// Runs `task` to completion on a nested event loop and rethrows what it threw. QCoro 0.8's waitFor
// never returns when the task throws.
void waitForTask(QCoro::Task<> task);

} // namespace kelvane::testing
