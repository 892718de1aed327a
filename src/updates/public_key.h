#pragma once

#include <QByteArray>

namespace kelvane {

// The size of an ed25519 public key, the key updates are signed with.
inline constexpr qsizetype publicKeyBytes = 32;

// The raw 32-byte key, or an empty array when base64PublicKey is not one.
QByteArray decodePublicKey(const QByteArray& base64PublicKey);

// The largest update archive Kelvane downloads, verifies and unpacks.
inline constexpr qint64 maximumArchiveSize = qint64(512) * 1024 * 1024;

} // namespace kelvane
