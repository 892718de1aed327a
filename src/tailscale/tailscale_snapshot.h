#pragma once

#include <QString>
#include <optional>

namespace kelvane {

enum class TailscaleConnectionState { checking, notInstalled, needsSignIn, connected, unavailable };

// The last known state of this computer's Tailscale connection.
struct TailscaleSnapshot {
    TailscaleConnectionState state = TailscaleConnectionState::checking;
    std::optional<QString> loginName;
    std::optional<QString> tailnetName;
    std::optional<QString> dnsName; // without leading or trailing dots
    std::optional<QString> message; // what the user has to do; absent when connected

    static TailscaleSnapshot checking() { return TailscaleSnapshot{}; }

    friend bool operator==(const TailscaleSnapshot&, const TailscaleSnapshot&) = default;
};

} // namespace kelvane
