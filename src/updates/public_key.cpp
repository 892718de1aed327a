/*
 * Turns a base64 text key into raw ed25519 key bytes, refusing text that decodes badly or to the
 * wrong length.
 */
#include "updates/public_key.h"

namespace kelvane {

QByteArray decodePublicKey(const QByteArray& base64PublicKey) {
    const auto decoded =
        QByteArray::fromBase64Encoding(base64PublicKey.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    return decoded && decoded.decoded.size() == publicKeyBytes ? decoded.decoded : QByteArray();
}

} // namespace kelvane
