#pragma once

#include <QByteArray>
#include <QString>

namespace kelvane {
class CompanionController;
}

namespace kelvane::cli {

// What the window shows, as plain text: the status, Tailscale, the folders, the version and the main
// files' locations.
QString statusText(const CompanionController& controller);

// The same as one JSON object, a stable interface for scripts (members documented in the README).
QByteArray statusJson(const CompanionController& controller);

} // namespace kelvane::cli
