#pragma once

#include "service/companion_layout.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <chrono>
#include <functional>

namespace kelvane {

// Pauses the health wait between attempts; tests pass one that does not really wait.
using HealthSleeper = std::function<QCoro::Task<>(std::chrono::milliseconds)>;

inline constexpr int healthAttempts = 20;
inline constexpr std::chrono::milliseconds healthRequestTimeout{2000};
inline constexpr std::chrono::milliseconds healthPause{500};

QCoro::Task<> sleepBetweenHealthAttempts(std::chrono::milliseconds pause);

// Told the number of each attempt as it starts (1 to healthAttempts), for showing progress.
using HealthAttemptObserver = std::function<void(int attemptNumber)>;

// Reads the agent's port once, then asks its health endpoint, at most healthAttempts times and pausing
// healthPause after each failed attempt, until the agent reports `expectedVersion`. Throws
// CompanionError when it never does. Every request and its network client end with the call.
QCoro::Task<> waitForAgentHealth(CompanionLayout layout, QString expectedVersion,
                                 HealthSleeper sleeper = sleepBetweenHealthAttempts,
                                 HealthAttemptObserver observer = {});

} // namespace kelvane
