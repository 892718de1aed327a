#pragma once

#include <QByteArray>
#include <QString>

namespace kelvane {

// The largest update archive Kelvane downloads, verifies and unpacks.
inline constexpr qint64 maximumArchiveSize = qint64(512) * 1024 * 1024;

// Checks that base64Signature is an ed25519 signature, by the holder of base64PublicKey, over every byte
// of the file at archivePath. Throws UpdateError, naming what is wrong, when it is not.
void verifyArchiveSignature(const QString& archivePath, const QString& base64Signature,
                            const QByteArray& base64PublicKey);

// The raw 32-byte key, or an empty array when base64PublicKey is not one.
QByteArray decodePublicKey(const QByteArray& base64PublicKey);

} // namespace kelvane
