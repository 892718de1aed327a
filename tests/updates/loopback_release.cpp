/*
 * Fills the loopback release with content and turns it into updater settings. publish() registers
 * two answers on the server: the archive bytes, and a feed whose single enclosure points back at
 * that archive on the same server. The updater has to fetch the feed only after publish() has run.
 * settings() ties together the feed address, the test key, the installation found from its current
 * program and the tests' authority.
 */
#include "loopback_release.h"

#include "support/test_certificates.h"

namespace kelvane::testing {

void LoopbackRelease::publish(const QByteArray& version, const QByteArray& archive,
                              const QString& signature) {
    server.answer(QStringLiteral("/Kelvane.tar.gz"), HttpsAnswer::file(archive));
    // The enclosure's URL and length come from the same server and the exact archive size, so the
    // feed matches what is served. The signature is inserted as given and is not checked here.
    server.answer(QStringLiteral("/appcast.xml"),
                  HttpsAnswer::file(R"(<?xml version="1.0"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle"><channel><item>
  <title>Version )" + version + R"(</title><description>Faster start-up.</description>
  <enclosure url=")" + address(QStringLiteral("/Kelvane.tar.gz")).toUtf8() +
                                    R"(" length=")" + QByteArray::number(archive.size()) +
                                    R"(" sparkle:version=")" + version + R"(" sparkle:edSignature=")" +
                                    signature.toLatin1() + R"("/>
</item></channel></rss>)"));
}

// Only the tests' authority is trusted, which is what lets the updater accept the loopback
// server's certificate.
AppcastUpdaterSettings LoopbackRelease::settings(const QString& runningVersion) const {
    return AppcastUpdaterSettings{
        .feedAddress = QUrl(address(QStringLiteral("/appcast.xml"))),
        .publicKey = key.base64PublicKey(),
        .runningVersion = runningVersion,
        .installation = PortableInstallation::containing(installation.program()),
        .programName = QStringLiteral("kelvane"),
        .settingsFile = settingsFolder.path() + QStringLiteral("/kelvane.conf"),
        .trustedCertificates = QList<QSslCertificate>{loopbackCertificates().authority},
        .installerProgram = QStringLiteral(KELVANE_BUILD_DIR "/kelvane-update-installer"),
    };
}

} // namespace kelvane::testing
