/*
 * Makes a fresh ed25519 key pair with libsodium and signs data with it, giving the public key and
 * signatures as base64 so tests can put them into feeds.
 */
#pragma once

#include <QByteArray>
#include <QString>
#include <sodium.h>
#include <stdexcept>

namespace kelvane::testing {

// An ed25519 key pair made for one test, signing as the release script does.
struct SigningKey {
    SigningKey() {
        // sodium_init returns a negative value only on failure; repeated calls are allowed.
        if (sodium_init() < 0) {
            throw std::runtime_error("libsodium did not start");
        }
        crypto_sign_keypair(publicKey, secretKey);
    }

    QByteArray base64PublicKey() const {
        return QByteArray(reinterpret_cast<const char*>(publicKey), sizeof publicKey).toBase64();
    }
    QString sign(const QByteArray& data) const {
        unsigned char signature[crypto_sign_BYTES];
        // A detached signature is always crypto_sign_BYTES long, so no length is asked for.
        crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(data.constData()),
                             static_cast<unsigned long long>(data.size()), secretKey);
        return QString::fromLatin1(
            QByteArray(reinterpret_cast<const char*>(signature), sizeof signature).toBase64());
    }

    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
};

} // namespace kelvane::testing
