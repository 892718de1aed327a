/*
 * Gets the peer's user id from getpeereid and discards its group; a failed call means unknown.
 */
#include "gui/peer_user.h"

#include <unistd.h>

namespace kelvane {

std::optional<uid_t> peerUserId(int socketDescriptor) {
    uid_t user = 0;
    gid_t group = 0;
    if (::getpeereid(socketDescriptor, &user, &group) != 0) {
        return std::nullopt;
    }
    return user;
}

} // namespace kelvane
