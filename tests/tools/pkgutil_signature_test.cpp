// The pkgutil stand-in's answers for honest, tampered and foreign-signed packages, and its command line.
#include "pkgutil_harness.h"
#include "support/temp_home.h"

#include <QProcess>
#include <gtest/gtest.h>
#include <ostream>
#include <vector>

namespace kelvane::testing {
namespace {

// Picks one of the four test PKIs through pkiOf; a row names the PKI that signs its package and,
// separately, the PKIs whose root fingerprints the check is told to trust.
enum class Signer { example, otherTeam, untrustedRoot, leafUnderLeaf };

// The switch covers every enumerator, so the final return is reached only for a value outside
// them; it falls back to the example PKI so that every path returns a reference.
const TestPki& pkiOf(Signer signer) {
    switch (signer) {
    case Signer::example:
        return examplePki();
    case Signer::otherTeam:
        return otherTeamPki();
    case Signer::untrustedRoot:
        return untrustedRootPki();
    case Signer::leafUnderLeaf:
        return leafUnderLeafPki();
    }
    return examplePki();
}

// A row of the signature table: the package is written from the signer's PKI and options, the
// trusted roots become command-line options, and the expected output is built from report when it
// is set, otherwise from reason.
struct SignatureCase {
    const char* name;
    Signer signer = Signer::example;
    XarPackageOptions options{};
    // A function rather than a list, so the texts are built from the PKIs when the test runs; the
    // captureless lambdas in the table convert to this pointer type, and the result replaces
    // options.certificateTexts.
    QList<QByteArray> (*certificates)() = nullptr; // the <X509Certificate> texts, when not the signer's
    // Each entry becomes one --trusted-root-sha256 option with that PKI's root fingerprint, in
    // list order.
    std::vector<Signer> trustedRoots = {Signer::example}; // none: the built-in roots
    // The test looks at report first: when it is set, the check must exit 0 and print it; when it
    // is null, the expected output is the package line plus a Status line carrying reason, with
    // exit 1.
    const char* report = nullptr;                         // standard output of a passing check, exactly
    const char* reason = nullptr;                         // or the status line of a failing one
};

// gtest calls this to print a parameter, so a failure names the row instead of dumping the
// struct's bytes.
void PrintTo(const SignatureCase& row, std::ostream* out) {
    *out << row.name;
}

// The whole output expected when the example PKI signs and its root is trusted: the package line,
// the status, then the chain from leaf to root numbered from 1.
constexpr const char* exampleReport =
    "Package \"Tailscale.pkg\":\n"
    "   Status: signed by a developer certificate issued by Apple for distribution\n"
    "   Certificate Chain:\n"
    "    1. Developer ID Installer: Example Org (W5364U7YZB)\n"
    "    2. Example Developer ID Certification Authority\n"
    "    3. Example Root CA\n";

class PackageSignatureCheck : public ::testing::TestWithParam<SignatureCase> {
protected:
    PackageFolder folder;
};

TEST_P(PackageSignatureCheck, ReportsTheChainOrWhatFailed) {
    const SignatureCase& row = GetParam();
    const QString package = folder.path(QStringLiteral("Tailscale.pkg"));
    // A copy, so the shared row stays untouched when its certificate texts are swapped in.
    XarPackageOptions options = row.options;
    if (row.certificates != nullptr) {
        options.certificateTexts = row.certificates();
    }
    writeXarPackage(package, pkiOf(row.signer), options);
    QStringList arguments;
    // For OneOfSeveralTrustedRoots this yields --trusted-root-sha256 <untrusted root's
    // fingerprint> --trusted-root-sha256 <example root's fingerprint> --check-signature <package>,
    // the options always before the command and its path.
    for (const Signer root : row.trustedRoots) {
        arguments << QStringLiteral("--trusted-root-sha256") << pkiOf(root).rootFingerprint();
    }
    arguments << QStringLiteral("--check-signature") << package;

    const PkgutilResult result = runPkgutil(arguments);

    // For the Unsigned row the expected text is the package line followed by "   Status: no
    // signature", each ending in a newline.
    const QString expected =
        row.report != nullptr ? QString::fromUtf8(row.report)
                              : QStringLiteral("Package \"Tailscale.pkg\":\n   Status: %1\n").arg(row.reason);
    EXPECT_EQ(result.output, expected.toStdString());
    // The exit status follows from which field is set, and standard error must stay empty whether
    // the check passes or fails.
    EXPECT_EQ(result.status, row.report != nullptr ? 0 : 1);
    EXPECT_EQ(result.error, "");
}

// The last argument names each test after its row, giving names such as
// Pkgutil/PackageSignatureCheck.ReportsTheChainOrWhatFailed/SignedWithSha1.
INSTANTIATE_TEST_SUITE_P(
    Pkgutil, PackageSignatureCheck,
    ::testing::Values(
        SignatureCase{.name = "SignedWithSha1", .report = exampleReport},
        SignatureCase{.name = "SignedWithSha256",
                      .options = {.checksum = XarChecksumStyle::sha256},

                      .report = exampleReport},
        SignatureCase{.name = "OneOfSeveralTrustedRoots",
                      .trustedRoots = {Signer::untrustedRoot, Signer::example},

                      .report = exampleReport},
        // Checking the team is the application's job: the report names the other team and passes.
        SignatureCase{
            .name = "LeafOfAnotherTeam",
            .signer = Signer::otherTeam,

            .report = "Package \"Tailscale.pkg\":\n"
                      "   Status: signed by a developer certificate issued by Apple for distribution\n"
                      "   Certificate Chain:\n"
                      "    1. Developer ID Installer: Other Team Ltd (Q2R7X4N8MC)\n"
                      "    2. Example Developer ID Certification Authority\n"
                      "    3. Example Root CA\n"},
        SignatureCase{.name = "Unsigned", .options = {.withSignature = false}, .reason = "no signature"},
        SignatureCase{.name = "Md5Checksum",
                      .options = {.checksum = XarChecksumStyle::md5},
                      .reason = "the table of contents checksum algorithm is too weak (md5)"},
        SignatureCase{.name = "TableOfContentsChangedAfterSigning",
                      .options = {.tampering = XarTampering::tableOfContents},
                      .reason = "the table of contents checksum does not match"},
        SignatureCase{.name = "TableOfContentsAndChecksumChanged",
                      .options = {.tampering = XarTampering::tableOfContentsAndChecksum},
                      .reason = "the signature does not match the package"},
        SignatureCase{.name = "SignatureChanged",
                      .options = {.tampering = XarTampering::signature},
                      .reason = "the signature does not match the package"},
        SignatureCase{.name = "WrongChecksumSigned",
                      .options = {.tampering = XarTampering::checksum},
                      .reason = "the table of contents checksum does not match"},
        SignatureCase{.name = "ChainEndsAtAnotherRoot",
                      .signer = Signer::untrustedRoot,
                      .reason = "the certificate chain does not end at a trusted root"},
        // Only fingerprints are known, so a root left out cannot be checked.
        SignatureCase{.name = "RootLeftOut",
                      .options = {.includeRoot = false},
                      .reason = "the certificate chain does not end at a trusted root"},
        SignatureCase{.name = "BuiltInRootsOnly",
                      .trustedRoots = {},
                      .reason = "the certificate chain does not end at a trusted root"},
        SignatureCase{
            .name = "IntermediateLeftOut",
            .certificates =
                [] {
                    // Leaf then root, with the intermediate left out: certificate 2 is now the
                    // root, and the expected reason names that pair.
                    return QList<QByteArray>{examplePki().leaf().base64(), examplePki().root().base64()};
                },
            .reason = "certificate 1 is not issued by certificate 2"},
        SignatureCase{.name = "NextCertificateNotTheIssuer",
                      .signer = Signer::otherTeam,
                      .certificates =
                          [] {
                              // The other team's leaf comes first and the example leaf second, so
                              // certificate 2 is a leaf from another chain, not what issued
                              // certificate 1.
                              return QList<QByteArray>{otherTeamPki().leaf().base64(),
                                                       examplePki().leaf().base64(),
                                                       examplePki().root().base64()};
                          },
                      .reason = "certificate 1 is not issued by certificate 2"},
        // Names and signature hold, but a leaf may not issue certificates.
        SignatureCase{.name = "IssuedByALeaf",
                      .signer = Signer::leafUnderLeaf,
                      .certificates =
                          [] {
                              // The leaf-under-leaf PKI's leaf sits in front of the full example
                              // chain, making the example leaf certificate 2; the refusal then
                              // rests on certificate 2 being a leaf.
                              return QList<QByteArray>{
                                  leafUnderLeafPki().leaf().base64(), examplePki().leaf().base64(),
                                  examplePki().intermediate().base64(), examplePki().root().base64()};
                          },
                      .reason = "certificate 1 is not issued by certificate 2"},
        SignatureCase{.name = "LeafNotTheSigner",
                      .signer = Signer::otherTeam,
                      .certificates =
                          [] {
                              // The other team signs the package, but the chain shown is the
                              // example one, intact and trusted on its own, so the fault surfaces
                              // only as a signature that does not match.
                              return QList<QByteArray>{examplePki().leaf().base64(),
                                                       examplePki().intermediate().base64(),
                                                       examplePki().root().base64()};
                          },
                      .reason = "the signature does not match the package"}),
    [](const auto& info) { return info.param.name; });

// Other tests give the application this wrapper in place of /usr/sbin/pkgutil.
TEST(PkgutilWrapper, TrustsTheRootsItWasWrittenFor) {
    const TempHome home;
    PackageFolder folder;
    const QString package = folder.path(QStringLiteral("Tailscale.pkg"));
    // Written with the example PKI and no options; the trusting script must print exactly
    // exampleReport for it.
    writeXarPackage(package, examplePki());
    // The two scripts differ only in the root fingerprint written into them, one the example
    // root's and the other the untrusted root's.
    const QString trusting = home.writeScript(QStringLiteral("bin/pkgutil"),
                                              pkgutilWrapperScript({examplePki().rootFingerprint()}));
    const QString distrusting =
        home.writeScript(QStringLiteral("bin/distrusting-pkgutil"),
                         pkgutilWrapperScript({untrustedRootPki().rootFingerprint()}));

    QProcess process;
    // Only the command and path are passed, with no --trusted-root-sha256, so what is trusted
    // comes from the script itself.
    process.start(trusting, {QStringLiteral("--check-signature"), package});
    // waitForFinished returns false on a timeout or a start failure, and ASSERT then stops the
    // test before the exit code is read.
    ASSERT_TRUE(process.waitForFinished(30'000));
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(exampleReport));

    // The same QProcess starts again once the first run has finished; the distrusting script must
    // refuse the same package with status 1.
    process.start(distrusting, {QStringLiteral("--check-signature"), package});
    ASSERT_TRUE(process.waitForFinished(30'000));
    EXPECT_EQ(process.exitCode(), 1);
}

// A command line that must be refused with status 64, nothing on standard output, and standard
// error that starts with problem and also contains the usage text.
struct UsageCase {
    const char* name;
    QStringList arguments; // "{package}" stands for a good package's path
    const char* problem;   // the first line of standard error; the usage text follows
};

void PrintTo(const UsageCase& row, std::ostream* out) {
    *out << row.name;
}

class PkgutilUsage : public ::testing::TestWithParam<UsageCase> {
protected:
    PackageFolder folder;
};

TEST_P(PkgutilUsage, RefusesWithUsageAndStatus64) {
    const QString package = folder.path(QStringLiteral("Tailscale.pkg"));
    // A valid signed package exists at the path, so a row that names {package} is refused for its
    // arguments and not for a missing file.
    writeXarPackage(package, examplePki());
    QStringList arguments = GetParam().arguments;
    arguments.replaceInStrings(QStringLiteral("{package}"), package);

    const PkgutilResult result = runPkgutil(arguments);

    EXPECT_EQ(result.status, 64);
    EXPECT_EQ(result.output, "");
    EXPECT_TRUE(result.error.starts_with(GetParam().problem)) << result.error;
    EXPECT_NE(result.error.find("Usage: pkgutil"), std::string::npos) << result.error;
}

// 64 lowercase hex characters: RootWithoutCheck uses it whole, RootTooShort passes only its first
// eight characters and RootNotHex replaces its first character with g, so one property is wrong at
// a time.
const QString exampleFingerprint =
    QStringLiteral("b0b1730ecbc7ff4505142c49f1295e6eda6bcaed7e2c68c5be91b5a11001f024");

// A problem of "Usage: pkgutil" means the usage text comes first with no message before it; for
// RootNotHex the value becomes g0b1730e... and only the message up to g0b1 is compared, while
// RootWithoutValue puts the option last with nothing after it to read as its value.
INSTANTIATE_TEST_SUITE_P(
    Pkgutil, PkgutilUsage,
    ::testing::Values(
        UsageCase{.name = "NoArguments", .arguments = {}, .problem = "Usage: pkgutil"},
        UsageCase{
            .name = "CheckWithoutPath", .arguments = {"--check-signature"}, .problem = "Usage: pkgutil"},
        UsageCase{.name = "OtherCommand", .arguments = {"--pkgs"}, .problem = "Usage: pkgutil"},
        UsageCase{.name = "TwoPackages",
                  .arguments = {"--check-signature", "{package}", "--check-signature", "{package}"},
                  .problem = "Usage: pkgutil"},
        UsageCase{.name = "StrayArgument",
                  .arguments = {"--check-signature", "{package}", "extra"},
                  .problem = "pkgutil: unexpected argument: extra\n"},
        UsageCase{.name = "RootWithoutCheck",
                  .arguments = {"--trusted-root-sha256", exampleFingerprint},
                  .problem = "Usage: pkgutil"},
        UsageCase{.name = "RootTooShort",
                  .arguments = {"--trusted-root-sha256", "b0b1730e", "--check-signature", "{package}"},
                  .problem = "pkgutil: not a SHA-256 fingerprint: b0b1730e\n"},
        UsageCase{.name = "RootNotHex",
                  .arguments = {"--trusted-root-sha256", QString(exampleFingerprint).replace(0, 1, "g"),
                                "--check-signature", "{package}"},
                  .problem = "pkgutil: not a SHA-256 fingerprint: g0b1"},
        UsageCase{.name = "RootWithoutValue",
                  .arguments = {"--check-signature", "{package}", "--trusted-root-sha256"},
                  .problem = "Usage: pkgutil"}),
    [](const auto& info) { return info.param.name; });

} // namespace
} // namespace kelvane::testing
