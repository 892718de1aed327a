/*
 * Creates, once per test program, a throwaway certificate authority and a loopback server
 * certificate, then loads them as Qt certificate and key objects. It does this by running the
 * openssl command-line tool in a temporary folder. makeCertificates runs three openssl steps in
 * order, and each step reads files the one before wrote. The folder and its key files are deleted
 * when makeCertificates returns, after everything has been read into memory, and
 * loopbackCertificates keeps the result in a function-local static.
 */
#include "support/test_certificates.h"

#include "platform/child_process.h"
#include "support/files.h"

#include <QTemporaryDir>
#include <chrono>
#include <stdexcept>

namespace kelvane::testing {

namespace {

using namespace std::chrono_literals;

// An argument starting with '@' names a file in folder, so "@ca.key" becomes folder + "/ca.key".
// Other arguments pass through unchanged, and any non-zero status throws with the tool's error
// text.
void runOpenssl(const QString& folder, QStringList arguments) {
    // Relative file names land in the temporary folder.
    for (QString& argument : arguments) {
        if (argument.startsWith(QLatin1Char('@'))) {
            argument = folder + QLatin1Char('/') + argument.mid(1);
        }
    }
    const ProcessResult result = runChildProcess(
        QStringLiteral("/usr/bin/openssl"), arguments,
        TimeLimit{.duration = 60s, .expiredMessage = QStringLiteral("openssl did not answer")});
    if (result.status != 0) {
        throw std::runtime_error("openssl failed: " + result.error.toStdString());
    }
}

// A new P-256 elliptic-curve key, written without a passphrase (-nodes) so QSslKey can read it
// back without one.
QStringList ellipticKey() {
    return {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
}

LoopbackCertificates makeCertificates() {
    QTemporaryDir folder;
    if (!folder.isValid()) {
        throw std::runtime_error("no temporary folder for the test certificates");
    }
    const QString path = folder.path();
    // A self-signed authority valid for two days, marked as a CA that may sign certificates.
    runOpenssl(
        path, QStringList{QStringLiteral("req"), QStringLiteral("-x509")}
                  << ellipticKey()
                  << QStringList{
                         QStringLiteral("-keyout"), QStringLiteral("@ca.key"), QStringLiteral("-out"),
                         QStringLiteral("@ca.pem"), QStringLiteral("-days"), QStringLiteral("2"),
                         QStringLiteral("-subj"), QStringLiteral("/CN=Kelvane Test Authority"),
                         QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
                         QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")});
    // Only the server key and signing request; the loopback names are added when the authority
    // signs it below.
    runOpenssl(path, QStringList{QStringLiteral("req")}
                         << ellipticKey()
                         << QStringList{QStringLiteral("-keyout"), QStringLiteral("@server.key"),
                                        QStringLiteral("-out"), QStringLiteral("@server.csr"),
                                        QStringLiteral("-subj"), QStringLiteral("/CN=localhost")});
    writeFile(path + QStringLiteral("/server.ext"), "subjectAltName=DNS:localhost,IP:127.0.0.1,IP:127.0.0.2\n"
                                                    "basicConstraints=CA:FALSE\n"
                                                    "keyUsage=critical,digitalSignature\n"
                                                    "extendedKeyUsage=serverAuth\n");
    // Signs the request with the authority's key, using serial 2 and taking the extensions from
    // server.ext.
    runOpenssl(path,
               {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                QStringLiteral("@server.csr"), QStringLiteral("-CA"), QStringLiteral("@ca.pem"),
                QStringLiteral("-CAkey"), QStringLiteral("@ca.key"), QStringLiteral("-set_serial"),
                QStringLiteral("2"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"),
                QStringLiteral("@server.ext"), QStringLiteral("-out"), QStringLiteral("@server.pem")});

    LoopbackCertificates certificates{
        .authority = QSslCertificate(readFile(path + QStringLiteral("/ca.pem")), QSsl::Pem),
        .server = QSslCertificate(readFile(path + QStringLiteral("/server.pem")), QSsl::Pem),
        .serverKey = QSslKey(readFile(path + QStringLiteral("/server.key")), QSsl::Ec, QSsl::Pem),
    };
    // A file openssl wrote in an unexpected form parses to a null object instead of throwing, so
    // each one is checked.
    if (certificates.authority.isNull() || certificates.server.isNull() || certificates.serverKey.isNull()) {
        throw std::runtime_error("the test certificates could not be read back");
    }
    return certificates;
}

} // namespace

const LoopbackCertificates& loopbackCertificates() {
    // Initialised on the first call only. If makeCertificates throws, the static stays
    // uninitialised and the next call tries again.
    static const LoopbackCertificates certificates = makeCertificates();
    return certificates;
}

} // namespace kelvane::testing
