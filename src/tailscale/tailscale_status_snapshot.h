#pragma once

#include "tailscale/tailscale_snapshot.h"

#include <QByteArray>
#include <optional>

namespace kelvane {

// The snapshot a successful `tailscale status --json` describes, from the bytes it printed: the state
// word mapped to a connection state and message, the login, tailnet and DNS names filled in where the
// document has them. Nothing when the bytes are not a status document. The bytes are taken over, so a
// document of many megabytes is read in place.
std::optional<TailscaleSnapshot> snapshotFromStatusOutput(QByteArray output);

} // namespace kelvane
