#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <openssl/types.h>
#include <optional>

namespace kelvane::testing {

// One certificate and its private key, made with OpenSSL for a test.
struct TestIdentity {
    std::shared_ptr<X509> certificate;
    std::shared_ptr<EVP_PKEY> key;

    QByteArray der() const;
    // The DER as base64 on one line, as a package's <X509Certificate> holds it.
    QByteArray base64() const;
    // SHA-256 of the DER, lower-case hex: what pkgutil's --trusted-root-sha256 takes.
    QString fingerprint() const;
};

// A certificate chain shaped like Apple's: a self-signed root, an intermediate authority and a
// "Developer ID Installer: <organisation> (<team>)" leaf, with fresh 2048-bit RSA keys.
class TestPki {
public:
    struct Names {
        QString root = QStringLiteral("Example Root CA");
        QString intermediate = QStringLiteral("Example Developer ID Certification Authority");
        QString organisation = QStringLiteral("Example Org");
        QString teamIdentifier = QStringLiteral("W5364U7YZB");
    };

    static TestPki make(const Names& names);
    static TestPki make() { return make(Names{}); }
    // The same root and intermediate with a leaf of another developer team.
    TestPki withLeaf(const QString& organisation, const QString& teamIdentifier) const;
    // A leaf issued by this PKI's leaf, which is no certificate authority; its chain is the caller's to list.
    TestPki withLeafUnderLeaf(const QString& organisation, const QString& teamIdentifier) const;

    const TestIdentity& root() const { return root_; }
    const TestIdentity& intermediate() const { return intermediate_; }
    const TestIdentity& leaf() const { return leaf_; }
    QString rootFingerprint() const { return root_.fingerprint(); }
    // The common names a passing report lists, leaf first.
    QStringList chainNames() const;

private:
    TestPki(Names names, TestIdentity root, TestIdentity intermediate, TestIdentity leaf);
    Names names_;
    TestIdentity root_;
    TestIdentity intermediate_;
    TestIdentity leaf_;
};

enum class XarChecksumStyle { sha1, sha256, md5 };

// What is spoiled after (or instead of) an honest signature.
enum class XarTampering {
    none,
    tableOfContents,            // the table of contents changed after signing, checksum left as signed
    tableOfContentsAndChecksum, // changed, with its checksum recomputed: only the signature can tell
    signature,                  // one byte of the signature changed
    checksum,                   // the stored checksum is not the table of contents' digest (but is signed)
};

// A xar installer package as Apple's tools lay it out: header, zlib-compressed XML table of contents, and
// a heap holding the checksum, the signature and one small file. Every field left unset takes the
// honest value; the overrides write hostile packages.
struct XarPackageOptions {
    bool withSignature = true;
    XarChecksumStyle checksum = XarChecksumStyle::sha1;
    XarTampering tampering = XarTampering::none;
    bool includeRoot = true; // the chain's last <X509Certificate> is the root
    QByteArray payload = "<installer-gui-script minSpecVersion=\"2\"/>\n";

    std::optional<QList<QByteArray>> certificateTexts{}; // replace the chain's <X509Certificate> texts
    std::optional<std::uint64_t> checksumOffset{};
    std::optional<std::uint64_t> signatureOffset{};
    std::optional<std::uint64_t> signatureSize{};
    std::optional<QByteArray> tableOfContentsXml{};        // written instead of the generated XML
    std::optional<QByteArray> compressedTableOfContents{}; // stored instead of the compressed XML
    std::optional<std::uint64_t> statedCompressedLength{}; // header fields
    std::optional<std::uint64_t> statedLength{};
    std::optional<std::uint32_t> headerChecksumAlgorithm{};
};

QByteArray buildXarPackage(const TestPki& pki, const XarPackageOptions& options = {});
// Writes the package to `path` (replacing it) and returns `path`.
QString writeXarPackage(const QString& path, const TestPki& pki, const XarPackageOptions& options = {});

// The pkgutil stand-in of this build.
QString builtPkgutil();
// A shell script body (for TempHome::writeScript) that runs the built pkgutil trusting only these roots,
// with the caller's arguments: what the application is given in place of /usr/sbin/pkgutil.
QByteArray pkgutilWrapperScript(const QStringList& trustedRootFingerprints);

} // namespace kelvane::testing
