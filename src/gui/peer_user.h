#pragma once

#include <optional>
#include <sys/types.h>

namespace kelvane {

// The user id of the process at the other end of a connected local socket, as the kernel recorded it
// when the connection was made; nothing when the system cannot tell.
std::optional<uid_t> peerUserId(int socketDescriptor);

// Only a process of the same user may talk to the running instance; an unknown peer is refused too.
inline bool peerIsUser(int socketDescriptor, uid_t user) {
    const std::optional<uid_t> peer = peerUserId(socketDescriptor);
    return peer && *peer == user;
}

} // namespace kelvane
