/*
 * waitForTask wraps the task in a coroutine that catches whatever it throws, so waitFor sees a
 * task that ends normally, and then rethrows the captured exception.
 */
#include "support/task_wait.h"

#include <exception>
#include <utility>

namespace kelvane::testing {

namespace {

QCoro::Task<> catchFailure(QCoro::Task<> task, std::exception_ptr& failure) {
    try {
        co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
}

} // namespace

void waitForTask(QCoro::Task<> task) {
    std::exception_ptr failure;
    QCoro::waitFor(catchFailure(std::move(task), failure));
    if (failure) {
        std::rethrow_exception(failure);
    }
}

} // namespace kelvane::testing
