#pragma once

#include <QCoro/QCoroTask>
#include <optional>
#include <utility>

namespace kelvane::testing {

// Runs `task` to completion on a nested event loop and rethrows what it threw. QCoro 0.8's waitFor
// never returns when the task throws.
void waitForTask(QCoro::Task<> task);

// The same for a task with a result, which it returns.
template <typename Result> Result waitForTask(QCoro::Task<Result> task) {
    std::optional<Result> result;
    waitForTask([](QCoro::Task<Result> running, std::optional<Result>& into) -> QCoro::Task<> {
        into = co_await std::move(running);
    }(std::move(task), result));
    return std::move(*result);
}

} // namespace kelvane::testing
