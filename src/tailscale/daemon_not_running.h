#pragma once

#include "platform/audience.h"

#include <QString>
#include <optional>

namespace kelvane {

// When the Tailscale CLI's complaint says it could not reach Tailscale's background service, the sentence
// that says Tailscale is not running and how this platform starts it: the Mac CLI names the "Tailscale
// service" (started by opening the app), the Linux one names tailscaled (started with systemctl); it ends
// with what `audience` does next. Nothing for any other complaint.
std::optional<QString> daemonNotRunningMessage(const QString& complaint, Audience audience);

} // namespace kelvane
