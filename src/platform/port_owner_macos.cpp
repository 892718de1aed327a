#include "platform/child_process.h"
#include "platform/port_owner.h"
#include "platform/port_owner_parsing.h"

#include <chrono>

namespace kelvane {

using namespace std::chrono_literals;

std::optional<PortOwner> findLoopbackPortOwner(quint16 port) {
    const ProcessResult result = runChildProcess(
        QStringLiteral("/usr/sbin/lsof"), lsofListenerArguments(port),
        TimeLimit{.duration = 5s, .expiredMessage = QStringLiteral("lsof did not answer within 5 seconds.")});
    // lsof exits 1 when it finds nothing, which is not an error here.
    if (result.status != 0) {
        return std::nullopt;
    }
    return firstOwner(loopbackListenersFromLsof(result.output, port));
}

} // namespace kelvane
