#pragma once

#include <QSslCertificate>
#include <QSslKey>

namespace kelvane::testing {

// A certificate authority that only the tests trust, and a server certificate it signed for the loopback
// names "localhost", "127.0.0.1" and "127.0.0.2".
struct LoopbackCertificates {
    QSslCertificate authority;
    QSslCertificate server;
    QSslKey serverKey;
};

// Made once per test program with the openssl tool; throws when it cannot be.
const LoopbackCertificates& loopbackCertificates();

} // namespace kelvane::testing
