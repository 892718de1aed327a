#pragma once

#include "tailscale/tailscale_snapshot.h"

#include <QStringList>

namespace kelvane::TailscaleIntegration {

// Runs `tailscale status --json` with the first executable among `candidates` and reduces its answer to
// a snapshot. Never throws: a missing tool, a failed command or an unreadable document each end in a
// snapshot that tells the user what to do. Blocks while the command runs.
TailscaleSnapshot inspect(const QStringList& candidates);

} // namespace kelvane::TailscaleIntegration
