#pragma once

#include <QStringList>

namespace kelvane::TailscaleIntegration {

// Whether Tailscale Serve already forwards to `port` on this machine, judged from the text of
// `tailscale serve status --json`. False when there is no tool or the command fails; never throws.
bool serveIsConfigured(int port, const QStringList& candidates);

// Turns Serve on in the background for `port` (`tailscale serve --bg <port>`). Throws
// TailscaleIntegrationError with the tool's own complaint, or a fixed sentence when it gave none.
void configureServe(int port, const QStringList& candidates);

} // namespace kelvane::TailscaleIntegration
