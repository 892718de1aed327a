/*
 * Hands the real pause to QCoro's timer-based sleep.
 */
#include "platform/sleeper.h"

#include <QCoro/QCoroTimer>

namespace kelvane {

QCoro::Task<> pauseInEventLoop(std::chrono::milliseconds pause) {
    return QCoro::sleepFor(pause);
}

} // namespace kelvane
