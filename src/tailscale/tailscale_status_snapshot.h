#pragma once

#include "platform/platform.h"
#include "tailscale/tailscale_snapshot.h"
#include "tailscale/tailscale_status_document.h"

#include <QByteArray>
#include <optional>

namespace kelvane {

// The snapshot a successful `tailscale status --json` describes, from the bytes it printed: the state
// word mapped to a connection state and a message in `words`, the login, tailnet and DNS names filled in
// where the document has them. Nothing when the bytes are not a status document. The bytes are taken over, so
// a document of many megabytes is read in place.
std::optional<TailscaleSnapshot> snapshotFromStatusOutput(QByteArray output, const PlatformWords& words);

// The status document in the bytes `status --json` printed, read as other programs read text: invalid
// UTF-8 sequences replaced and a leading byte-order mark dropped. Nothing when it is not one.
std::optional<TailscaleStatusDocument> decodeStatusOutput(QByteArray output);

} // namespace kelvane
