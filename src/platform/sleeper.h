#pragma once

#include <QCoro/QCoroTask>
#include <chrono>
#include <functional>

namespace kelvane {

// A pause inside a routine; tests pass one that does not really wait, or one they release themselves.
using Sleeper = std::function<QCoro::Task<>(std::chrono::milliseconds)>;

// The real pause: resumes from the event loop once `pause` has passed.
QCoro::Task<> pauseInEventLoop(std::chrono::milliseconds pause);

} // namespace kelvane
