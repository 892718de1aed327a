// Damaged and hostile packages: each ends in a one-line reason and status 1, never a crash, a hang or a
// huge allocation (the sanitizers watch the tool too).
#include "pkgutil_harness.h"

#include <gtest/gtest.h>
#include <ostream>
#include <sys/stat.h>

namespace kelvane::testing {
namespace {

// At or above this value a length or offset no longer fits a signed 64-bit integer.
constexpr std::uint64_t twoToThe63 = std::uint64_t{1} << 63;
// Length of the xar header the builder writes; the compressed table of contents starts right after
// it.
constexpr qsizetype headerSize = 28;

// A well-formed package signed with `examplePki()`; each option changes one part, so a case breaks
// only what it names.
QByteArray package(const XarPackageOptions& options = {}) {
    return buildXarPackage(examplePki(), options);
}

// Reads bytes 8 to 15 as a big-endian unsigned number, the header's compressed table of contents
// length. Bytes ending "... 01 2C" give 300. The input must be at least 16 bytes long.
std::uint64_t compressedTocLength(const QByteArray& bytes) {
    std::uint64_t length = 0;
    for (qsizetype index = 8; index < 16; ++index) {
        length = (length << 8) | static_cast<unsigned char>(bytes[index]);
    }
    return length;
}

// Wraps a fragment in the smallest document with an XML declaration and a xar root that holds it
// as the toc.
QByteArray tableOfContents(const QByteArray& toc) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xar><toc>" + toc + "</toc></xar>\n";
}

QByteArray signatureWithCertificates(const QList<QByteArray>& certificates) {
    return package({.certificateTexts = certificates});
}

struct HostileCase {
    const char* name;
    // Called inside the test, so the PKIs and packages are built only for the rows that run.
    QByteArray (*bytes)();
    const char* reason; // the text after "Status: "
};

void PrintTo(const HostileCase& row, std::ostream* out) {
    *out << row.name;
}

// Each test gets its own folder, so rows never see one another's files.
class HostilePackage : public ::testing::TestWithParam<HostileCase> {
protected:
    PackageFolder folder;
};

TEST_P(HostilePackage, FailsWithItsReason) {
    // The file name shows up in the first output line, and every reason must go to stdout with
    // stderr left empty.
    const QString path = folder.write(QStringLiteral("Tailscale.pkg"), GetParam().bytes());

    const PkgutilResult result = runPkgutil(checkTrustingExampleRoot(path));

    EXPECT_EQ(
        result.output,
        QStringLiteral("Package \"Tailscale.pkg\":\n   Status: %1\n").arg(GetParam().reason).toStdString());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.error, "");
}

INSTANTIATE_TEST_SUITE_P(
    Pkgutil, HostilePackage,
    ::testing::Values(
        HostileCase{"Empty", [] { return QByteArray(); },
                    "the package is damaged: the file is not a xar archive"},
        HostileCase{"ZipArchive", [] { return QByteArray("PK\x03\x04", 4) + QByteArray(200, 'z'); },
                    "the package is damaged: the file is not a xar archive"},
        HostileCase{"TruncatedInHeader", [] { return package().left(20); },
                    "the package is damaged: the archive header is cut short"},
        HostileCase{"TruncatedInTableOfContents", [] { return package().left(headerSize + 40); },
                    "the package is damaged: the table of contents runs past the end of the file"},
        HostileCase{"TruncatedInSignature",
                    [] {
                        // The heap starts after the header and the compressed table of contents.
                        // Keeping 120 bytes of it leaves the file too short for the signature the
                        // table of contents places there.
                        const QByteArray whole = package();
                        const auto heap = headerSize + static_cast<qsizetype>(compressedTocLength(whole));
                        return whole.left(heap + 20 + 100);
                    },
                    "the signature lies outside the package"},
        HostileCase{"HeaderSizeBelow28", [] { return package().replace(4, 2, QByteArray("\x00\x10", 2)); },
                    "the package is damaged: the archive header is too short"},
        HostileCase{"UnknownHeaderChecksum", [] { return package({.headerChecksumAlgorithm = 7}); },
                    "the package is damaged: the archive header names an unknown checksum algorithm"},
        HostileCase{"CompressedLengthTwoToThe63",
                    [] { return package({.statedCompressedLength = twoToThe63}); },
                    "the package is damaged: the table of contents is too large"},
        HostileCase{"LengthTwoToThe63", [] { return package({.statedLength = twoToThe63}); },
                    "the package is damaged: the table of contents is too large"},
        HostileCase{"CompressedLengthAboveTheCap",
                    [] { return package({.statedCompressedLength = 16 * 1024 * 1024 + 1}); },
                    "the package is damaged: the table of contents is too large"},
        HostileCase{"CompressedLengthPastTheFile",
                    [] { return package({.statedCompressedLength = 1024 * 1024}); },
                    "the package is damaged: the table of contents runs past the end of the file"},
        // No zlib stream expands that much: nothing is allocated for it.
        HostileCase{"LengthBeyondAnyInflation", [] { return package({.statedLength = 60 * 1024 * 1024}); },
                    "the package is damaged: the table of contents length in the header is impossible"},
        HostileCase{"LengthShorterThanStated",
                    [] {
                        // An honest package is built first only to learn its compressed length.
                        // The stated length is then set to three times that, more than the table
                        // actually inflates to.
                        XarPackageOptions options{.statedLength = 0};
                        const QByteArray honest = package();
                        options.statedLength = compressedTocLength(honest) * 3;
                        return package(options);
                    },
                    "the package is damaged: the table of contents is shorter than the header says"},
        HostileCase{"LengthLongerThanStated", [] { return package({.statedLength = 100}); },
                    "the package is damaged: the table of contents is longer than the header says"},
        HostileCase{"NotZlib", [] { return package({.compressedTableOfContents = QByteArray(300, 'x')}); },
                    "the package is damaged: the table of contents is not zlib data"},
        HostileCase{
            "NotXml",
            [] { return package({.tableOfContentsXml = QByteArray("{\"toc\": \"not XML at all\"}")}); },
            "the package is damaged: the table of contents is not well-formed XML"},
        HostileCase{"XmlWithAnotherRoot",
                    [] { return package({.tableOfContentsXml = QByteArray("<plist><toc/></plist>")}); },
                    "the package is damaged: the table of contents has no xar element"},
        HostileCase{"EntityExpansion",
                    [] {
                        // Two levels of entities would inflate a small document; it must be
                        // refused for declaring a DOCTYPE, before any entity is expanded.
                        return package(
                            {.tableOfContentsXml = QByteArray(
                                 "<?xml version=\"1.0\"?>\n<!DOCTYPE xar [<!ENTITY a "
                                 "\"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>\n"
                                 "<xar><toc>&b;&b;&b;&b;</toc></xar>")});
                    },
                    "the package is damaged: the table of contents declares a document type"},
        HostileCase{"OffsetNotANumber",
                    [] {
                        return package({.tableOfContentsXml = tableOfContents(
                                            "<checksum style=\"sha1\"><offset>0x10</offset><size>20</size>"
                                            "</checksum><signature style=\"RSA\"/>")});
                    },
                    "the package is damaged: a number in the table of contents is not a decimal number"},
        HostileCase{"OffsetBeyond64Bits",
                    [] {
                        // One more than UINT64_MAX, so a parser that wrapped around would read 0;
                        // it is instead refused like a non-decimal number.
                        return package({.tableOfContentsXml = tableOfContents(
                                            "<checksum style=\"sha1\"><offset>18446744073709551616</offset>"
                                            "<size>20</size></checksum><signature style=\"RSA\"/>")});
                    },
                    "the package is damaged: a number in the table of contents is not a decimal number"},
        HostileCase{"TwoSignatures",
                    [] {
                        return package({.tableOfContentsXml = tableOfContents(
                                            "<signature style=\"RSA\"/><signature style=\"RSA\"/>")});
                    },
                    "the package is damaged: the table of contents names more than one signature"},
        HostileCase{"NoChecksumPlace",
                    [] {
                        return package({.tableOfContentsXml = tableOfContents(
                                            "<checksum style=\"sha1\"/><signature style=\"RSA\"/>")});
                    },
                    "the table of contents does not say where its checksum is"},
        HostileCase{"ChecksumOffsetOutsideTheHeap", [] { return package({.checksumOffset = twoToThe63}); },
                    "the table of contents checksum lies outside the package"},
        HostileCase{"SignatureOffsetOutsideTheHeap", [] { return package({.signatureOffset = UINT64_MAX}); },
                    "the signature lies outside the package"},
        HostileCase{"SignatureSizeTwoToThe63", [] { return package({.signatureSize = twoToThe63}); },
                    "the signature is too long"},
        HostileCase{"CertificateNotBase64", [] { return signatureWithCertificates({"MIIB*not%base64!"}); },
                    "a certificate is not valid base64"},
        HostileCase{"CertificateNotDer",
                    [] { return signatureWithCertificates({QByteArray("not a certificate").toBase64()}); },
                    "a certificate is not a DER-encoded X.509 certificate"},
        HostileCase{"CertificateWithTrailingBytes",
                    [] {
                        // Valid DER followed by extra bytes, so a parser that stops after the
                        // first certificate structure would accept it.
                        return signatureWithCertificates({(examplePki().leaf().der() + "tail").toBase64(),
                                                          examplePki().intermediate().base64(),
                                                          examplePki().root().base64()});
                    },
                    "a certificate is not a DER-encoded X.509 certificate"},
        HostileCase{"NoCertificate", [] { return signatureWithCertificates({}); },
                    "the signature carries no certificate"},
        HostileCase{
            "AThousandCertificates",
            [] { return signatureWithCertificates(QList<QByteArray>(1000, examplePki().leaf().base64())); },
            "the certificate chain is longer than 8 certificates"},
        HostileCase{
            "NineCertificates",
            [] { return signatureWithCertificates(QList<QByteArray>(9, examplePki().leaf().base64())); },
            "the certificate chain is longer than 8 certificates"}),
    [](const auto& info) { return info.param.name; });

struct UnreadableCase {
    const char* name;
    // Creates whatever should sit at `path`; the Missing row leaves it empty.
    void (*make)(const QString& path);
    const char* reason;
};

void PrintTo(const UnreadableCase& row, std::ostream* out) {
    *out << row.name;
}

// Only stdout and the status are checked here; the reason also includes the error text from the
// failed read.
class UnreadablePackage : public ::testing::TestWithParam<UnreadableCase> {
protected:
    PackageFolder folder;
};

TEST_P(UnreadablePackage, FailsWithoutWaiting) {
    // Only a path here: each row decides what, if anything, exists at it.
    const QString path = folder.path(QStringLiteral("Tailscale.pkg"));
    GetParam().make(path);

    const PkgutilResult result = runPkgutil(checkTrustingExampleRoot(path));

    EXPECT_EQ(
        result.output,
        QStringLiteral("Package \"Tailscale.pkg\":\n   Status: %1\n").arg(GetParam().reason).toStdString());
    EXPECT_EQ(result.status, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Pkgutil, UnreadablePackage,
    ::testing::Values(UnreadableCase{"Missing", [](const QString&) {},
                                     "the package could not be read (No such file or directory)"},
                      UnreadableCase{"Folder",
                                     [](const QString& path) { ::mkdir(path.toUtf8().constData(), 0700); },
                                     "the package could not be read (not a regular file)"},
                      // Opening a FIFO for reading would wait for a writer that never comes.
                      UnreadableCase{"Fifo",
                                     [](const QString& path) { ::mkfifo(path.toUtf8().constData(), 0600); },
                                     "the package could not be read (not a regular file)"}),
    [](const auto& info) { return info.param.name; });

} // namespace
} // namespace kelvane::testing
