#pragma once

#include "updates/public_key.h"

#include <QByteArray>
#include <QString>

namespace kelvane {

// Checks that base64Signature is an ed25519 signature, by the holder of base64PublicKey, over every byte
// of the file at archivePath. Throws UpdateError, naming what is wrong, when it is not.
void verifyArchiveSignature(const QString& archivePath, const QString& base64Signature,
                            const QByteArray& base64PublicKey);

} // namespace kelvane
