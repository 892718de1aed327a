/*
 * Checks a detached ed25519 signature over a whole downloaded file with libsodium and throws an
 * UpdateError with a translated message at the first problem. The key, then the signature text,
 * then the file are checked in that order, so a missing key or signature is reported before the
 * file is opened. The file is memory-mapped and verified in one call.
 */
#include "update-installer/archive_signature.h"

#include "updates/update_error.h"

#include <QCoreApplication>
#include <QFile>
#include <sodium.h>

namespace kelvane {

namespace {

// Exists only to give tr() a translation context for the messages below.
struct ArchiveSignature {
    Q_DECLARE_TR_FUNCTIONS(ArchiveSignature)
};

// Any character outside base64 makes decoding fail, and an empty array is returned instead, which
// the signature length check then refuses.
QByteArray strictBase64(const QByteArray& text) {
    const auto decoded =
        QByteArray::fromBase64Encoding(text.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? decoded.decoded : QByteArray();
}

} // namespace

static_assert(publicKeyBytes == crypto_sign_PUBLICKEYBYTES);

void verifyArchiveSignature(const QString& archivePath, const QString& base64Signature,
                            const QByteArray& base64PublicKey) {
    if (sodium_init() < 0) {
        throw UpdateError(ArchiveSignature::tr("The update's signature could not be checked."));
    }
    const QByteArray key = decodePublicKey(base64PublicKey);
    if (key.isEmpty()) {
        throw UpdateError(
            ArchiveSignature::tr("This copy of Kelvane has no valid key to check updates with."));
    }
    if (base64Signature.trimmed().isEmpty()) {
        throw UpdateError(ArchiveSignature::tr("The update is not signed, so it was not installed."));
    }
    const QByteArray signature = strictBase64(base64Signature.toLatin1());
    if (signature.size() != crypto_sign_BYTES) {
        throw UpdateError(
            ArchiveSignature::tr("The update's signature is malformed, so it was not installed."));
    }
    QFile archive(archivePath);
    if (!archive.open(QIODevice::ReadOnly)) {
        throw UpdateError(ArchiveSignature::tr("The downloaded update could not be read."));
    }
    const qint64 size = archive.size();
    // An empty file is refused along with one above maximumArchiveSize, before anything is mapped.
    if (size <= 0 || size > maximumArchiveSize) {
        throw UpdateError(ArchiveSignature::tr("The downloaded update has a size Kelvane does not accept."));
    }
    // The signature covers the whole archive, so the whole archive is looked at; mapping it saves a copy.
    const uchar* bytes = archive.map(0, size);
    if (!bytes) {
        throw UpdateError(ArchiveSignature::tr("The downloaded update could not be read."));
    }
    const int verdict = crypto_sign_verify_detached(
        reinterpret_cast<const unsigned char*>(signature.constData()), bytes,
        static_cast<unsigned long long>(size), reinterpret_cast<const unsigned char*>(key.constData()));
    // The mapping is released before the verdict is acted on, so the throw below never leaves it
    // mapped.
    archive.unmap(const_cast<uchar*>(bytes));
    if (verdict != 0) {
        throw UpdateError(
            ArchiveSignature::tr("The update's signature does not match, so it was not installed."));
    }
}

} // namespace kelvane
