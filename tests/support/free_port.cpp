/*
 * Probes loopback ports by briefly listening with a QTcpServer that closes as it leaves scope.
 */
#include "support/free_port.h"

#include <QTcpServer>
#include <stdexcept>

namespace kelvane::testing {

quint16 freeLoopbackPort() {
    QTcpServer probe;
    // Port 0 lets the system pick an unused port.
    if (!probe.listen(QHostAddress::LocalHost, 0)) {
        throw std::runtime_error("no free loopback port");
    }
    return probe.serverPort();
}

bool loopbackPortIsFree(quint16 port) {
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, port);
}

} // namespace kelvane::testing
