/*
 * Tests downloadVerifiedInstaller, the coroutine that fetches Tailscale's macOS package over HTTPS
 * into Kelvane/Installers inside the caches folder and keeps it only after both the final address
 * and the package signature pass. Scripted HTTPS servers on loopback serve the package, and a
 * shell script stands in for pkgutil, recording its arguments and the bytes it was shown. Location
 * cases vary redirects, hosts, schemes, paths and status codes; signature cases vary what the
 * pkgutil double prints and how it exits. Further tests cover the cache header, replacing earlier
 * packages, transport errors, progress reports and a download started while another runs.
 */
#include "platform/errors.h"
#include "support/files.h"
#include "support/free_port.h"
#include "support/scripted_http_server.h"
#include "support/scripted_https_server.h"
#include "support/task_wait.h"
#include "support/temp_home.h"
#include "support/test_certificates.h"
#include "tailscale/installer_download.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace kelvane {
namespace {

using namespace std::chrono_literals;
using testing::HttpsAnswer;

// Expected descriptions of the two TailscaleIntegrationError outcomes: a refused final location
// and a failed signature check.
const QString locationMessage =
    QStringLiteral("Tailscale's installer did not come from an approved download location.");
const QString signatureMessage =
    QStringLiteral("The downloaded Tailscale installer did not have Tailscale's expected Apple signature.");
const QString installerPath = QStringLiteral("/stable/Tailscale-latest-macos.pkg");

// What pkgutil prints for a package signed by Tailscale's installer certificate.
const QByteArray signedByTailscale =
    "Package \"Tailscale.pkg\":\n"
    "   Status: signed by a developer certificate issued by Apple for distribution\n"
    "   Certificate Chain:\n"
    "    1. Developer ID Installer: Tailscale Inc. (W5364U7YZB)\n";

// pkgutil doubles record what they were asked to check and what the package held at that moment.
QByteArray pkgutilScript(const QByteArray& behaviour) {
    // Inside the script $0 is its own path, so each call writes one argument per line to
    // <script>.arguments and copies the file in $2, the path after --check-signature, to
    // <script>.seen. The given behaviour then decides the output and the exit status.
    return "printf '%s\\n' \"$@\" > \"$0.arguments\"\ncat \"$2\" > \"$0.seen\"\n" + behaviour;
}

// A fake package: the four bytes xar! followed by size copies of fill, so packageBytes('2', 100)
// is 104 bytes; different fills let tests tell one download from another.
QByteArray packageBytes(char fill, qsizetype size = 4096) {
    return "xar!" + QByteArray(size, fill);
}

// Tailscale's package host is "localhost" and its download host "127.0.0.1", both reaching `server`;
// `elsewhere` listens on 127.0.0.2, a host of its own that is not approved.
class InstallerDownloadTest : public ::testing::Test {
protected:
    // By default pkgutil reports a package signed by the expected team and exits 0, so only the
    // signature tests replace it.
    InstallerDownloadTest() { usePkgutil("printf '" + signedByTailscale + "'\nexit 0\n"); }

    void usePkgutil(const QByteArray& behaviour) {
        pkgutil = home.writeScript(QStringLiteral("bin/pkgutil"), pkgutilScript(behaviour));
    }

    // The usual request: the package address on server's localhost name, both loopback names
    // approved, the expected team, a 5 s signature limit, and trust limited to the test authority.
    // Passing nullopt leaves trust to the system's authorities.
    InstallerDownload download(std::optional<QList<QSslCertificate>> trust = QList<QSslCertificate>{
                                   testing::loopbackCertificates().authority}) const {
        return InstallerDownload{
            .source =
                InstallerSource{
                    .address = server.url(QStringLiteral("localhost"), installerPath),
                    .approvedHosts = {QStringLiteral("localhost"), QStringLiteral("127.0.0.1")},
                    .trustedRootFingerprints = {},
                    .teamIdentifier = QStringLiteral("W5364U7YZB"),
                },
            .cachesFolder = caches(),
            .pkgutil = pkgutil,
            .signatureTimeLimit = 5s,
            .trustedCertificates = std::move(trust),
        };
    }

    // Waits for the coroutine to finish; on success it returns the kept package's path, and any
    // error it throws is rethrown here.
    QString run(InstallerDownload request) {
        return testing::waitForTask(downloadVerifiedInstaller(std::move(request)));
    }

    // The message of what the download threw; fails the test when it succeeded.
    template <typename Error> QString failure(InstallerDownload request) {
        // Only the named Error type is caught; any other exception escapes and fails the test with
        // its own message.
        try {
            run(std::move(request));
        } catch (const Error& error) {
            return error.userFacingDescription();
        }
        ADD_FAILURE() << "the download did not fail as expected";
        return {};
    }

    QString caches() const { return home.path() + QStringLiteral("/Library/Caches"); }
    // The one fixed place where a kept package lands; each successful download overwrites it.
    QString destination() const { return caches() + QStringLiteral("/Kelvane/Installers/Tailscale.pkg"); }
    QByteArray pkgutilArguments() const { return testing::readFile(pkgutil + QStringLiteral(".arguments")); }
    QByteArray pkgutilSaw() const { return testing::readFile(pkgutil + QStringLiteral(".seen")); }

    testing::TempHome home;
    testing::ScriptedHttpsServer server;
    testing::ScriptedHttpsServer elsewhere{QHostAddress(QStringLiteral("127.0.0.2"))};
    // Plain-HTTP server, used only when a redirect leads away from https.
    testing::ScriptedHttpServer plainServer;
    QString pkgutil;
};

// Where the download finally ends up after the first request.
enum class FinalHost { packageHost, downloadHost, unapprovedHost, plainHttp };

// The defaults describe a direct 200 answer from the package host at the installer path; approved
// says whether the package should be kept.
struct LocationCase {
    const char* name = "";
    std::optional<int> redirect =
        std::nullopt; // the first answer's redirect status; nothing: the first answer is final
    FinalHost finalHost = FinalHost::packageHost;
    QString finalPath = installerPath;
    int finalStatus = 200;
    bool approved = false;
};

void PrintTo(const LocationCase& c, std::ostream* os) {
    *os << c.name;
}

class InstallerLocation : public InstallerDownloadTest, public ::testing::WithParamInterface<LocationCase> {
protected:
    // Sets up the servers for the case and returns the bytes of the final answer.
    QByteArray script() {
        // The final answer goes in place first. Then, for a redirect, server answers the first
        // request at installerPath with a redirect to it; without one, finalPath is installerPath
        // on server and the final answer is the first. A 304 answer carries no body.
        const LocationCase& c = GetParam();
        const QByteArray body = packageBytes('p');
        const bool redirected = c.redirect.has_value();
        const HttpsAnswer finalAnswer{.status = c.finalStatus,
                                      .body = c.finalStatus == 304 ? QByteArray() : body};
        QString finalAddress;
        switch (c.finalHost) {
        case FinalHost::packageHost:
            finalAddress = server.url(QStringLiteral("localhost"), c.finalPath);
            server.answer(c.finalPath, finalAnswer);
            break;
        case FinalHost::downloadHost:
            finalAddress = server.url(QStringLiteral("127.0.0.1"), c.finalPath);
            server.answer(c.finalPath, finalAnswer);
            break;
        case FinalHost::unapprovedHost:
            finalAddress = elsewhere.url(QStringLiteral("127.0.0.2"), c.finalPath);
            elsewhere.answer(c.finalPath, finalAnswer);
            break;
        case FinalHost::plainHttp:
            // The plain server answers whatever path is asked, so only the address carries
            // finalPath.
            finalAddress = QStringLiteral("http://localhost:%1%2").arg(plainServer.port()).arg(c.finalPath);
            plainServer.answerWith(testing::ScriptedAnswer::respond(c.finalStatus, body));
            break;
        }
        if (redirected) {
            server.answer(installerPath, HttpsAnswer::redirect(*c.redirect, finalAddress));
        }
        return body;
    }

    // Requests that reached the final address, taken from whichever server answered there.
    QList<testing::ReceivedRequest> finalRequests() const {
        switch (GetParam().finalHost) {
        case FinalHost::unapprovedHost:
            return elsewhere.requests();
        case FinalHost::plainHttp:
            return plainServer.requests();
        case FinalHost::packageHost:
        case FinalHost::downloadHost:
            break;
        }
        // The first request and the final one reach the same server.
        return server.requests().mid(GetParam().redirect ? 1 : 0);
    }
};

// When approved, pkgutil got --check-signature with the destination path and saw the very bytes
// that were served. When refused, no Installers folder exists and pkgutil was never run.
TEST_P(InstallerLocation, OnlyAnApprovedHttpsPackageIsKept) {
    const QByteArray body = script();
    if (GetParam().approved) {
        EXPECT_EQ(run(download()), destination());
        EXPECT_EQ(testing::readFile(destination()), body);
        EXPECT_EQ(pkgutilArguments(), "--check-signature\n" + destination().toUtf8() + '\n');
        EXPECT_EQ(pkgutilSaw(), body);
    } else {
        EXPECT_EQ(failure<TailscaleIntegrationError>(download()), locationMessage);
        EXPECT_FALSE(QFileInfo::exists(caches() + QStringLiteral("/Kelvane/Installers")));
        EXPECT_TRUE(pkgutilArguments().isEmpty()) << "the signature was checked";
    }
    // The download itself went all the way to the final address; only where it ended is refused.
    EXPECT_EQ(finalRequests().size(), 1);
    // The one final request asked for the case's own finalPath, so the redirect was followed
    // exactly as scripted.
    EXPECT_EQ(finalRequests().constLast().target, GetParam().finalPath.toUtf8());
}

// The package is kept here only for a 200 answer over https from an approved host whose path ends
// in lower-case .pkg, directly or after a 301 or 302. A 203, 206, 304 or 404 answer, an unapproved
// host, plain http, .PKG, a suffix after .pkg or a trailing slash is refused.
INSTANTIATE_TEST_SUITE_P(
    Answers, InstallerLocation,
    ::testing::Values(LocationCase{.name = "Direct", .redirect = std::nullopt, .approved = true},
                      LocationCase{.name = "FoundAtTheDownloadHost",
                                   .redirect = 302,
                                   .finalHost = FinalHost::downloadHost,
                                   .finalPath = QStringLiteral("/stable/Tailscale-1.76.1-macos.pkg"),
                                   .approved = true},
                      LocationCase{.name = "MovedPermanentlyOnTheSameHost",
                                   .redirect = 301,
                                   .finalPath = QStringLiteral("/stable/Tailscale-1.76.1-macos.pkg"),
                                   .approved = true},
                      LocationCase{.name = "RedirectedToAnUnapprovedHost",
                                   .redirect = 302,
                                   .finalHost = FinalHost::unapprovedHost,
                                   .finalPath = QStringLiteral("/Tailscale.pkg")},
                      LocationCase{.name = "RedirectedToPlainHttp",
                                   .redirect = 302,
                                   .finalHost = FinalHost::plainHttp,
                                   .finalPath = QStringLiteral("/Tailscale.pkg")},
                      LocationCase{.name = "UpperCaseExtension",
                                   .redirect = 302,
                                   .finalHost = FinalHost::downloadHost,
                                   .finalPath = QStringLiteral("/stable/Tailscale.PKG")},
                      LocationCase{.name = "SomethingAfterTheExtension",
                                   .redirect = 302,
                                   .finalHost = FinalHost::downloadHost,
                                   .finalPath = QStringLiteral("/stable/Tailscale.pkg.zip")},
                      LocationCase{.name = "FolderNamedLikeAPackage",
                                   .redirect = 302,
                                   .finalHost = FinalHost::downloadHost,
                                   .finalPath = QStringLiteral("/stable/Tailscale.pkg/")},
                      LocationCase{.name = "NonAuthoritative", .redirect = std::nullopt, .finalStatus = 203},
                      LocationCase{.name = "PartialContent", .redirect = std::nullopt, .finalStatus = 206},
                      LocationCase{.name = "NotModified", .redirect = std::nullopt, .finalStatus = 304},
                      LocationCase{.name = "NotFound", .redirect = std::nullopt, .finalStatus = 404},
                      LocationCase{.name = "PartialContentAfterARedirect",
                                   .redirect = 302,
                                   .finalHost = FinalHost::downloadHost,
                                   .finalPath = QStringLiteral("/stable/Tailscale.pkg"),
                                   .finalStatus = 206}),
    [](const ::testing::TestParamInfo<LocationCase>& info) { return info.param.name; });

// The request must be a single GET that carries Cache-Control: no-cache.
TEST_F(InstallerDownloadTest, AsksTheNetworkNotACache) {
    server.answer(installerPath, HttpsAnswer::file(packageBytes('p')));
    run(download());
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().constFirst().method, "GET");
    EXPECT_EQ(server.requests().constFirst().headers.value("cache-control"), "no-cache");
}

// The second package is 104 bytes against the first's 4100, so any leftover tail of the first
// would show in the comparison.
TEST_F(InstallerDownloadTest, SecondDownloadReplacesTheFirst) {
    server.answer(installerPath, HttpsAnswer::file(packageBytes('1')));
    run(download());
    server.answer(installerPath, HttpsAnswer::file(packageBytes('2', 100)));
    EXPECT_EQ(run(download()), destination());
    EXPECT_EQ(testing::readFile(destination()), packageBytes('2', 100));
}

// When a redirect ends at an unapproved host, the earlier package at the destination keeps its
// bytes.
TEST_F(InstallerDownloadTest, FailedLocationCheckLeavesAnEarlierPackageAlone) {
    server.answer(installerPath, HttpsAnswer::file(packageBytes('1')));
    run(download());
    server.answer(installerPath, HttpsAnswer::redirect(302, elsewhere.url(QStringLiteral("127.0.0.2"),
                                                                          QStringLiteral("/x.pkg"))));
    elsewhere.answer(QStringLiteral("/x.pkg"), HttpsAnswer::file(packageBytes('2')));

    EXPECT_EQ(failure<TailscaleIntegrationError>(download()), locationMessage);
    EXPECT_EQ(testing::readFile(destination()), packageBytes('1'));
}

// freeLoopbackPort gives a port with no listener, so the connection is refused; that surfaces as a
// PlatformError whose text is Connection refused, and no Kelvane folder is created.
TEST_F(InstallerDownloadTest, RefusedConnectionIsThePlatformsError) {
    InstallerDownload request = download();
    request.source.address =
        QStringLiteral("https://localhost:%1%2").arg(testing::freeLoopbackPort()).arg(installerPath);
    EXPECT_EQ(failure<PlatformError>(std::move(request)), QStringLiteral("Connection refused"));
    EXPECT_FALSE(QFileInfo::exists(caches() + QStringLiteral("/Kelvane")));
}

TEST_F(InstallerDownloadTest, ServerOutsideTheTrustedAuthoritiesIsATransportFailure) {
    server.answer(installerPath, HttpsAnswer::file(packageBytes('p')));
    // The system's authorities do not know the test authority.
    const QString message = failure<PlatformError>(download(std::nullopt));
    // The exact wording comes from the TLS layer, so the test asks only that SSL appears in it, in
    // any case.
    EXPECT_TRUE(message.contains(QStringLiteral("SSL"), Qt::CaseInsensitive)) << message.toStdString();
    EXPECT_FALSE(QFileInfo::exists(destination()));
}

// A 3 MiB body yields several progress reports; received must never go down, and the last report
// gives the full size as both received and total.
TEST_F(InstallerDownloadTest, ReportsProgressUpToTheWholeSize) {
    const QByteArray body = packageBytes('p', 3 * 1024 * 1024);
    server.answer(installerPath, HttpsAnswer::file(body));
    QList<std::pair<qint64, qint64>> progress;
    InstallerDownload request = download();
    request.progress = [&](qint64 received, qint64 total) { progress.append({received, total}); };

    run(std::move(request));
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.constLast(), (std::pair<qint64, qint64>{body.size(), body.size()}));
    for (qsizetype index = 1; index < progress.size(); ++index) {
        EXPECT_LE(progress.at(index - 1).first, progress.at(index).first);
    }
    EXPECT_EQ(testing::readFile(destination()), body);
}

// The 300 ms delay keeps the first download suspended while the second starts. The second fails at
// once with the busy message, the first still finishes and keeps its package, and once it has
// ended a new download succeeds.
TEST_F(InstallerDownloadTest, SecondDownloadWhileTheFirstRunsIsRefused) {
    HttpsAnswer slow = HttpsAnswer::file(packageBytes('1'));
    slow.delay = 300ms;
    server.answer(installerPath, slow);

    // Runs up to its first suspension, the download, and stays there.
    QCoro::Task<QString> first = downloadVerifiedInstaller(download());
    EXPECT_EQ(failure<TailscaleIntegrationError>(download()),
              QStringLiteral("Tailscale's installer is already being downloaded."));
    EXPECT_EQ(testing::waitForTask(std::move(first)), destination());
    EXPECT_EQ(testing::readFile(destination()), packageBytes('1'));
    // Once it has ended, another may start.
    EXPECT_EQ(run(download()), destination());
}

struct SignatureCase {
    const char* name = "";
    QByteArray pkgutil = {}; // the double's behaviour after recording its call
    bool passes = false;
};

void PrintTo(const SignatureCase& c, std::ostream* os) {
    *os << c.name;
}

class InstallerSignature : public InstallerDownloadTest,
                           public ::testing::WithParamInterface<SignatureCase> {};

// A failed check removes the earlier package instead of leaving it, a passing one replaces it, and
// in both cases pkgutil saw the new bytes at the destination.
TEST_P(InstallerSignature, PassesOnlyWithTailscalesTeamAndASuccessfulCheck) {
    // An earlier package is replaced by the new download whatever the check says.
    home.writeFile(QStringLiteral("Library/Caches/Kelvane/Installers/Tailscale.pkg"), "earlier package");
    const QByteArray body = packageBytes('p');
    server.answer(installerPath, HttpsAnswer::file(body));
    usePkgutil(GetParam().pkgutil);

    if (GetParam().passes) {
        EXPECT_EQ(run(download()), destination());
        EXPECT_EQ(testing::readFile(destination()), body);
    } else {
        InstallerDownload request = download();
        // The shorter limit makes the NeverAnswers case, which sleeps for 60 s, fail after 300 ms
        // instead of 5 s.
        request.signatureTimeLimit = 300ms;
        EXPECT_EQ(failure<TailscaleIntegrationError>(std::move(request)), signatureMessage);
        EXPECT_FALSE(QFileInfo::exists(destination()));
    }
    EXPECT_EQ(pkgutilSaw(), body) << "the check did not see the downloaded package at its place";
}

// The team line may come on standard output or standard error. Another team, a non-zero exit even
// with the right team, no signature, or no answer within the limit all fail.
INSTANTIATE_TEST_SUITE_P(
    Reports, InstallerSignature,
    ::testing::Values(
        SignatureCase{.name = "TeamOnStandardOutput",
                      .pkgutil = "printf '" + signedByTailscale + "'\n",
                      .passes = true},
        SignatureCase{.name = "TeamOnlyOnStandardError",
                      .pkgutil = "printf '" + signedByTailscale + "' >&2\n",
                      .passes = true},
        SignatureCase{.name = "AnotherTeam",
                      .pkgutil = "echo '    1. Developer ID Installer: Someone Else (Q7ZB2X9KLM)'\n"},
        SignatureCase{.name = "TeamButTheCheckFailed",
                      .pkgutil = "printf '" + signedByTailscale +
                                 "'\necho '   Status: invalid signature' >&2\nexit 1\n"},
        SignatureCase{.name = "NoSignatureAtAll", .pkgutil = "echo 'Status: no signature'\nexit 1\n"},
        SignatureCase{.name = "NeverAnswers",
                      .pkgutil = "printf '" + signedByTailscale + "'\nexec sleep 60\n"}),
    [](const ::testing::TestParamInfo<SignatureCase>& info) { return info.param.name; });

// A pkgutil path that does not exist counts as a failed signature check, not a platform error, and
// no package is kept.
TEST_F(InstallerDownloadTest, PkgutilThatCannotStartFailsTheSignatureCheck) {
    server.answer(installerPath, HttpsAnswer::file(packageBytes('p')));
    InstallerDownload request = download();
    request.pkgutil = home.path() + QStringLiteral("/missing/pkgutil");
    EXPECT_EQ(failure<TailscaleIntegrationError>(std::move(request)), signatureMessage);
    EXPECT_FALSE(QFileInfo::exists(destination()));
}

} // namespace
} // namespace kelvane
