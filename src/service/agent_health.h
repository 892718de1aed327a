#pragma once

#include "platform/sleeper.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <chrono>
#include <functional>

namespace kelvane {

inline constexpr int healthAttempts = 20;
inline constexpr std::chrono::milliseconds healthRequestTimeout{2000};
inline constexpr std::chrono::milliseconds healthPause{500};

// Told the number of each attempt as it starts (1 to healthAttempts), for showing progress.
using HealthAttemptObserver = std::function<void(int attemptNumber)>;

// Asks the health endpoint of the agent on `port`, at most healthAttempts times and pausing healthPause
// through `sleeper` after each failed attempt, until the agent reports `expectedVersion`. Throws
// CompanionError when it never does. Every request and its network client end with the call.
QCoro::Task<> waitForAgentHealth(int port, QString expectedVersion, Sleeper sleeper = pauseInEventLoop,
                                 HealthAttemptObserver observer = {});

} // namespace kelvane
