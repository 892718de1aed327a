#include "loopback_release.h"

namespace kelvane::testing {

void LoopbackRelease::publish(const QByteArray& version, const QByteArray& archive,
                              const QString& signature) {
    server.answerAt("/Kelvane.tar.gz", ScriptedAnswer::respond(200, archive));
    server.answerAt("/appcast.xml", ScriptedAnswer::respond(200, R"(<?xml version="1.0"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle"><channel><item>
  <title>Version )" + version + R"(</title><description>Faster start-up.</description>
  <enclosure url=")" + server.address("/Kelvane.tar.gz") + R"(" length=")" +
                                                                     QByteArray::number(archive.size()) +
                                                                     R"(" sparkle:version=")" + version +
                                                                     R"(" sparkle:edSignature=")" +
                                                                     signature.toLatin1() + R"("/>
</item></channel></rss>)"));
}

AppcastUpdaterSettings LoopbackRelease::settings(const QString& runningVersion) const {
    return AppcastUpdaterSettings{
        .feedAddress = QUrl(QString::fromLatin1(server.address("/appcast.xml"))),
        .publicKey = key.base64PublicKey(),
        .runningVersion = runningVersion,
        .installation = PortableInstallation::containing(installation.program()),
        .programName = QStringLiteral("kelvane"),
        .settingsFile = settingsFolder.path() + QStringLiteral("/kelvane.conf"),
    };
}

} // namespace kelvane::testing
