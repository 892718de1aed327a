#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>
#include <optional>

namespace kelvane {

// A program that holds a listening TCP socket.
struct PortOwner {
    qint64 processId = 0;
    QString name; // the program's name as the system shows it (for example "node"), never a path

    friend bool operator==(const PortOwner&, const PortOwner&) = default;
};

// Who keeps a server from listening on 127.0.0.1:`port`: a process listening on that address, or on every
// IPv4 or IPv6 address, for the same port. nullopt when nobody does or when this user may not see who does
// (another user's process; no lsof on a Mac). When several processes share the socket, the lowest process
// id, usually the parent of the others. Linux reads /proc (port_owner_linux.cpp); macOS asks
// `lsof -nP -iTCP:<port> -sTCP:LISTEN` (port_owner_macos.cpp). Blocks for at most a few seconds.
std::optional<PortOwner> findLoopbackPortOwner(quint16 port);

// The same question as a value the callers can be given, so that tests can answer it themselves.
using PortOwnerLookup = std::function<std::optional<PortOwner>(quint16 port)>;

} // namespace kelvane
