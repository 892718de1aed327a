/*
 * Polls a condition about every 10 ms, handling pending Qt events between checks so queued work in
 * the test can run.
 */
#include "support/event_wait.h"

#include <QCoreApplication>
#include <QThread>

namespace kelvane::testing {

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    return true;
}

void processEventsFor(std::chrono::milliseconds duration) {
    // A condition that never holds makes waitUntil run the whole duration.
    waitUntil([] { return false; }, duration);
}

} // namespace kelvane::testing
