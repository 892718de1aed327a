/*
 * Reads the peer's user id from the credentials Linux records on a connected Unix socket.
 */
#include "gui/peer_user.h"

#include <sys/socket.h>

namespace kelvane {

std::optional<uid_t> peerUserId(int socketDescriptor) {
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    // A partly filled answer counts as unknown.
    if (::getsockopt(socketDescriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof credentials) {
        return std::nullopt;
    }
    return credentials.uid;
}

} // namespace kelvane
