/*
 * Runs installer download and signature checking end to end for each case. A package is built from
 * the case's signer and options, served over HTTPS from localhost, fetched by
 * downloadVerifiedInstaller and checked by a pkgutil script trusting the shared test root.
 * Accepted packages must land at the cache destination byte for byte. Every rejected package must
 * throw the fixed signature sentence and leave no file there, not even an older installer.
 */
#include "platform/errors.h"
#include "support/files.h"
#include "support/scripted_https_server.h"
#include "support/task_wait.h"
#include "support/temp_home.h"
#include "support/test_certificates.h"
#include "support/xar_package_builder.h"
#include "tailscale/installer_download.h"

#include <QFile>
#include <gtest/gtest.h>

namespace kelvane {
namespace {

using namespace std::chrono_literals;

const QString installerPath = QStringLiteral("/stable/Tailscale-latest-macos.pkg");

// Which certificates sign the package: the shared test chain, a different leaf under the same
// root, or a chain from a newly made root.
enum class Signer { tailscale, anotherTeam, anotherRoot };

struct SignedPackageCase {
    const char* name = "";
    Signer signer = Signer::tailscale;
    testing::XarPackageOptions options = {};
    bool accepted = false;
};

void PrintTo(const SignedPackageCase& c, std::ostream* os) {
    *os << c.name;
}

// The whole check with real packages: a xar package signed in the test is served over HTTPS, downloaded,
// and checked by the real pkgutil stand-in trusting only the test's root, as the application runs it.
class SignedInstaller : public ::testing::TestWithParam<SignedPackageCase> {
protected:
    // Built on first use and shared by every case, since a function-local static lives for the
    // whole run. The pkgutil script is given this root's fingerprint.
    static const testing::TestPki& pki() {
        static const testing::TestPki made = testing::TestPki::make();
        return made;
    }

    QByteArray package() const {
        const SignedPackageCase& c = GetParam();
        switch (c.signer) {
        case Signer::tailscale:
            return testing::buildXarPackage(pki(), c.options);
        case Signer::anotherTeam:
            // Same root but a leaf with another name and team identifier, so the chain is trusted
            // and rejection has to come from the leaf's identity.
            return testing::buildXarPackage(
                pki().withLeaf(QStringLiteral("Someone Else"), QStringLiteral("A1B2C3D4E5")), c.options);
        case Signer::anotherRoot:
            // A freshly made PKI with its own root, whose fingerprint the pkgutil script was never
            // given.
            return testing::buildXarPackage(testing::TestPki::make(), c.options);
        }
        // Reached only for a value outside the three enumerators.
        return {};
    }

    // Where an accepted installer ends up: the cachesFolder given below plus
    // Kelvane/Installers/Tailscale.pkg.
    QString destination() const {
        return home.path() + QStringLiteral("/Library/Caches/Kelvane/Installers/Tailscale.pkg");
    }

    testing::TempHome home;
    testing::ScriptedHttpsServer server;
};

TEST_P(SignedInstaller, OnlyTailscalesSignatureIsAccepted) {
    const QString pkgutil = home.writeScript(QStringLiteral("bin/pkgutil"),
                                             testing::pkgutilWrapperScript({pki().rootFingerprint()}));
    // An installer from an earlier download must not survive a failed check either.
    home.writeFile(QStringLiteral("Library/Caches/Kelvane/Installers/Tailscale.pkg"), "older installer");
    // Built once, so the bytes served and the bytes compared afterwards are the same; for
    // anotherRoot, each call to package() would make a new PKI.
    const QByteArray bytes = package();
    server.answer(installerPath, testing::HttpsAnswer::file(bytes));

    // The approved host matches the URL's localhost, and TLS is checked against the loopback test
    // authority. The root fingerprint list here is empty, while pkgutil receives the test root
    // through its script.
    InstallerDownload download{
        .source = InstallerSource{.address = server.url(QStringLiteral("localhost"), installerPath),
                                  .approvedHosts = {QStringLiteral("localhost")},
                                  .trustedRootFingerprints = {},
                                  .teamIdentifier = QStringLiteral("W5364U7YZB")},
        .cachesFolder = home.path() + QStringLiteral("/Library/Caches"),
        .pkgutil = pkgutil,
        .signatureTimeLimit = 30s,
        .trustedCertificates = QList<QSslCertificate>{testing::loopbackCertificates().authority},
    };
    if (GetParam().accepted) {
        EXPECT_EQ(testing::waitForTask(downloadVerifiedInstaller(std::move(download))), destination());
        EXPECT_EQ(testing::readFile(destination()), bytes);
        return;
    }
    try {
        testing::waitForTask(downloadVerifiedInstaller(std::move(download)));
        ADD_FAILURE() << "the package was accepted";
    } catch (const UserFacingError& error) {
        EXPECT_EQ(
            error.userFacingDescription(),
            QStringLiteral(
                "The downloaded Tailscale installer did not have Tailscale's expected Apple signature."));
    }
    // A rejection must also remove the older installer written before the download.
    EXPECT_FALSE(QFile::exists(destination()));
}

// The two accepted cases differ only in checksum style; every tampered, foreign-signed or unsigned
// package must be refused.
INSTANTIATE_TEST_SUITE_P(
    RealPackages, SignedInstaller,
    ::testing::Values(SignedPackageCase{.name = "SignedByTailscale", .accepted = true},
                      SignedPackageCase{.name = "SignedWithSha256",
                                        .options = {.checksum = testing::XarChecksumStyle::sha256},
                                        .accepted = true},
                      SignedPackageCase{.name = "TamperedTableOfContents",
                                        .options = {.tampering = testing::XarTampering::tableOfContents}},
                      SignedPackageCase{
                          .name = "TamperedTableOfContentsWithNewChecksum",
                          .options = {.tampering = testing::XarTampering::tableOfContentsAndChecksum}},
                      SignedPackageCase{.name = "TamperedSignature",
                                        .options = {.tampering = testing::XarTampering::signature}},
                      SignedPackageCase{.name = "ChainEndsAtAnotherRoot", .signer = Signer::anotherRoot},
                      SignedPackageCase{.name = "LeafOfAnotherTeam", .signer = Signer::anotherTeam},
                      SignedPackageCase{.name = "Unsigned", .options = {.withSignature = false}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace kelvane
