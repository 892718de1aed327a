#pragma once

#include "updates/update_item.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

namespace kelvane {

// The XML namespace of the appcast's own elements and attributes.
inline constexpr char appcastNamespace[] = "http://www.andymatuschak.org/xml-namespaces/sparkle";

// Reads an RSS appcast: every <item> of the channel with an <enclosure> giving its archive's address
// (the updater fetches only https), its length in bytes, its version (the enclosure's attribute or the item's
// element), a display version and the archive's base64 ed25519 signature; release notes from the item's
// releaseNotesLink or, failing that, its <description>. Items without a version, a usable address or a
// length are left out; anything that is not a well-formed RSS document throws UpdateError.
std::vector<UpdateItem> readAppcast(const QByteArray& document);

// The newest item whose version is later than runningVersion, if any.
std::optional<UpdateItem> newestUpdate(const std::vector<UpdateItem>& items, const QString& runningVersion);

} // namespace kelvane
