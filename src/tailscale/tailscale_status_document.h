#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <map>
#include <optional>

namespace kelvane {

// The few members of `tailscale status --json` the companion reads; everything else Tailscale prints is
// checked to be JSON and then skipped. Every field is optional: a missing member and a JSON null both
// leave it empty.

struct TailscaleSelfNode {
    std::optional<QString> dnsName;      // "DNSName", usually with a trailing dot
    std::optional<std::uint64_t> userID; // "UserID"

    friend bool operator==(const TailscaleSelfNode&, const TailscaleSelfNode&) = default;
};

struct TailscaleTailnet {
    std::optional<QString> name; // "Name"

    friend bool operator==(const TailscaleTailnet&, const TailscaleTailnet&) = default;
};

struct TailscaleUser {
    std::optional<QString> loginName; // "LoginName"

    friend bool operator==(const TailscaleUser&, const TailscaleUser&) = default;
};

struct TailscaleStatusDocument {
    std::optional<QString> backendState;            // "BackendState"
    std::optional<TailscaleSelfNode> selfNode;      // "Self"
    std::optional<TailscaleTailnet> currentTailnet; // "CurrentTailnet"
    // "User": profiles keyed by the user id in decimal, exactly as Tailscale writes the member names.
    std::optional<std::map<QString, TailscaleUser>> users;
    std::optional<QString> authURL; // "AuthURL": where to sign in, while a sign-in is under way

    friend bool operator==(const TailscaleStatusDocument&, const TailscaleStatusDocument&) = default;
};

// Decodes the standard output of `tailscale status --json`. Nothing when the text is not a JSON object
// (anywhere in it, skipped members included; numbers beyond a double's range and nesting deeper than 256
// levels count as not JSON) or any member we read has the wrong type; there is no partial result.
//
// The document is megabytes on a large tailnet and is decoded on the UI thread, so it is read in place
// when `json` already has parserPadding() spare bytes after its end (see reserveParserPadding) and
// copied once otherwise.
std::optional<TailscaleStatusDocument> decodeStatusDocument(const QByteArray& json);

// The number of readable bytes the parser needs after the end of the text.
std::size_t parserPadding();

// Grows `json`'s allocation, not its contents, so decodeStatusDocument can read it without a copy.
void reserveParserPadding(QByteArray& json);

} // namespace kelvane
