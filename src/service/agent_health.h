#pragma once

#include "platform/errors.h"
#include "platform/sleeper.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

namespace kelvane {

inline constexpr int healthAttempts = 20;
inline constexpr std::chrono::milliseconds healthRequestTimeout{2000};
inline constexpr std::chrono::milliseconds healthPause{500};

// Told the number of each attempt as it starts (1 to healthAttempts), for showing progress.
using HealthAttemptObserver = std::function<void(int attemptNumber)>;

// The process id launchd reports for our agent's job right now, if it reports one.
using JobProcessId = std::function<std::optional<qint64>()>;

// The health check never got the answer it waited for. `anotherProcessAnswered`: something answered with
// the expected version but a process id other than our job's, so another program holds the port.
class AgentHealthError : public CompanionError {
public:
    AgentHealthError(QString message, bool anotherProcessAnswered)
        : CompanionError(std::move(message)), anotherProcessAnswered_(anotherProcessAnswered) {}
    bool anotherProcessAnswered() const { return anotherProcessAnswered_; }

private:
    bool anotherProcessAnswered_;
};

// Asks the health endpoint of the agent on `port`, at most healthAttempts times and pausing healthPause
// through `sleeper` after each failed attempt, until the agent reports `expectedVersion` and, when
// `jobProcessId` is given, the process id launchd reports for our job: whatever else listens on the port
// may answer too. Throws AgentHealthError when it never does. Every request and its network client end
// with the call.
QCoro::Task<> waitForAgentHealth(int port, QString expectedVersion, Sleeper sleeper = pauseInEventLoop,
                                 HealthAttemptObserver observer = {}, JobProcessId jobProcessId = {});

} // namespace kelvane
