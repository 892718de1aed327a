#pragma once

#include <QtGlobal>

namespace kelvane::testing {

// A loopback TCP port nobody listens on right now; throws when none can be had.
quint16 freeLoopbackPort();

bool loopbackPortIsFree(quint16 port);

} // namespace kelvane::testing
