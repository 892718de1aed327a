#pragma once

#include "platform/port_owner.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QtGlobal>

namespace kelvane {

// Both readers are plain text parsers, compiled and tested on every system, whatever the system the
// lookup itself runs on.

// The socket inodes of a /proc/net/tcp or /proc/net/tcp6 table that listen on `port` at 127.0.0.1, at
// the IPv4-mapped ::ffff:127.0.0.1, or at a wildcard address (0.0.0.0, ::). Malformed lines are skipped.
QList<quint64> loopbackListenerInodes(const QByteArray& table, quint16 port);

// The arguments that make lsof list the listeners on TCP `port` in its field output: -F pcn is lsof's
// documented machine-readable form (a process id, its command, each address), and +c0 keeps the command
// name whole instead of cutting it to nine characters.
QStringList lsofListenerArguments(quint16 port);

// The processes of lsof's field output (-F pcn: "p<pid>", "c<command>", "n<address>:<port>" lines) that
// listen on `port` at 127.0.0.1 or at a wildcard address ("*"), in the order lsof lists them.
QList<PortOwner> loopbackListenersFromLsof(const QByteArray& fieldOutput, quint16 port);

// The owner to name among several: the lowest process id. nullopt for none.
std::optional<PortOwner> firstOwner(const QList<PortOwner>& owners);

} // namespace kelvane
