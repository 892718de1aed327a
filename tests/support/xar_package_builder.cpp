/*
 * Builds xar installer packages in memory for tests. A package is a binary header, a
 * zlib-compressed XML table of contents, and a heap holding a checksum of that compressed table,
 * an RSA signature over the checksum and one uncompressed file. buildXarPackage lays out the heap
 * first, because the table of contents must state the checksum's and signature's offsets and sizes
 * before it is compressed and checksummed. The signature is then made over the checksum, and
 * tampering is applied after signing. The certificates come from a TestPki, whose leaf signs, and
 * options can replace any stated field.
 */
#include "support/xar_package_builder.h"

#include <QFile>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdexcept>
#include <zlib.h>

namespace kelvane::testing {

namespace {

// Every OpenSSL and zlib failure in this file goes through here and throws, so a test never gets a
// half-built certificate or package.
void require(bool condition, const char* what) {
    if (!condition) {
        throw std::runtime_error(std::string("test PKI: could not ") + what);
    }
}

// The shared_ptr owns the key with EVP_PKEY_free as its deleter. A null result from key generation
// throws.
std::shared_ptr<EVP_PKEY> newRsaKey() {
    std::shared_ptr<EVP_PKEY> key(EVP_RSA_gen(2048), EVP_PKEY_free);
    require(key != nullptr, "generate an RSA key");
    return key;
}

// The context names issuer and subject so extensions that refer to either can be filled in. The
// extension object is freed here once it has been added.
void addExtension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    require(extension != nullptr && X509_add_ext(certificate, extension, -1) == 1, "add an extension");
    X509_EXTENSION_free(extension);
}

// `issuer` is null for a self-signed root.
TestIdentity newIdentity(const QString& commonName, const QString& organisation, const QString& unit,
                         bool authority, const TestIdentity* issuer) {
    // One counter for the whole process, starting at 1, so each certificate made here gets a
    // different serial number.
    static long serial = 1;
    TestIdentity identity{.certificate = std::shared_ptr<X509>(X509_new(), X509_free), .key = newRsaKey()};
    X509* certificate = identity.certificate.get();
    require(certificate != nullptr, "allocate a certificate");
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial++);
    // Valid from an hour ago until 3650 days from now, so a check made during the test falls
    // inside the range.
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 3650L * 24 * 3600);
    X509_NAME* subject = X509_get_subject_name(certificate);
    const auto addEntry = [subject](const char* field, const QString& value) {
        const QByteArray utf8 = value.toUtf8();
        require(X509_NAME_add_entry_by_txt(subject, field, MBSTRING_UTF8,
                                           reinterpret_cast<const unsigned char*>(utf8.constData()), -1, -1,
                                           0) == 1,
                "name a certificate");
    };
    // The name is built in the order UID, CN, OU, O, C. UID and OU appear only when unit is
    // non-empty, as for a leaf, whose unit is the team identifier.
    if (!unit.isEmpty()) {
        addEntry("UID", unit);
    }
    addEntry("CN", commonName);
    if (!unit.isEmpty()) {
        addEntry("OU", unit);
    }
    addEntry("O", organisation);
    addEntry("C", QStringLiteral("US"));
    // A root names itself as issuer and is signed with its own key. Any other certificate takes
    // its issuer's subject as issuer name and is signed with the issuer's key.
    X509* issuerCertificate = issuer != nullptr ? issuer->certificate.get() : certificate;
    X509_set_issuer_name(certificate, X509_get_subject_name(issuerCertificate));
    X509_set_pubkey(certificate, identity.key.get());
    // Authorities may sign certificates and revocation lists, while a leaf may only make digital
    // signatures. Both extensions are marked critical.
    addExtension(certificate, issuerCertificate, NID_basic_constraints,
                 authority ? "critical,CA:TRUE" : "critical,CA:FALSE");
    addExtension(certificate, issuerCertificate, NID_key_usage,
                 authority ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature");
    EVP_PKEY* signingKey = issuer != nullptr ? issuer->key.get() : identity.key.get();
    // Signing comes last, after every field and extension is set, since any later change would not
    // be covered by the signature.
    require(X509_sign(certificate, signingKey, EVP_sha256()) > 0, "sign a certificate");
    return identity;
}

// With the default Names, "Example Org" and "W5364U7YZB" give "Developer ID Installer: Example Org
// (W5364U7YZB)".
QString leafName(const QString& organisation, const QString& teamIdentifier) {
    return QStringLiteral("Developer ID Installer: %1 (%2)").arg(organisation, teamIdentifier);
}

// Copies the subject's common name into a zeroed 256-byte buffer, cut short if longer. A
// certificate without one gives an empty result.
QByteArray commonNameOf(const TestIdentity& identity) {
    char name[256] = {};
    X509_NAME_get_text_by_NID(X509_get_subject_name(identity.certificate.get()), NID_commonName, name,
                              sizeof name);
    return name;
}

// Maps the package's checksum style to an OpenSSL digest; a value outside the enum gives null.
const EVP_MD* digestFor(XarChecksumStyle style) {
    switch (style) {
    case XarChecksumStyle::sha1:
        return EVP_sha1();
    case XarChecksumStyle::sha256:
        return EVP_sha256();
    case XarChecksumStyle::md5:
        return EVP_md5();
    }
    return nullptr;
}

QByteArray styleName(XarChecksumStyle style) {
    switch (style) {
    case XarChecksumStyle::sha1:
        return "sha1";
    case XarChecksumStyle::sha256:
        return "sha256";
    case XarChecksumStyle::md5:
        return "md5";
    }
    return {};
}

// A one-shot digest whose result is as long as the algorithm makes it: 20 bytes for SHA-1, 32 for
// SHA-256.
QByteArray digestOf(const EVP_MD* digest, const QByteArray& bytes) {
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    require(EVP_Digest(bytes.constData(), static_cast<std::size_t>(bytes.size()), value, &length, digest,
                       nullptr) == 1,
            "digest");
    return QByteArray(reinterpret_cast<const char*>(value), static_cast<qsizetype>(length));
}

// compressBound gives the largest size compress2 can produce. The buffer is sized for that and
// then cut to the length compress2 actually wrote.
QByteArray compressed(const QByteArray& bytes) {
    uLongf length = compressBound(static_cast<uLong>(bytes.size()));
    QByteArray output(static_cast<qsizetype>(length), '\0');
    require(compress2(reinterpret_cast<Bytef*>(output.data()), &length,
                      reinterpret_cast<const Bytef*>(bytes.constData()), static_cast<uLong>(bytes.size()),
                      Z_BEST_COMPRESSION) == Z_OK,
            "compress the table of contents");
    output.truncate(static_cast<qsizetype>(length));
    return output;
}

// PKCS#1 v1.5 over the digest, wrapped in a DigestInfo for `digest`, as xar signs.
QByteArray signedDigest(const TestIdentity& signer, const EVP_MD* digest, const QByteArray& checksum) {
    const std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
        EVP_PKEY_CTX_new(signer.key.get(), nullptr), &EVP_PKEY_CTX_free);
    std::size_t length = static_cast<std::size_t>(EVP_PKEY_get_size(signer.key.get()));
    QByteArray signature(static_cast<qsizetype>(length), '\0');
    require(context && EVP_PKEY_sign_init(context.get()) == 1 &&
                EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) == 1 &&
                EVP_PKEY_CTX_set_signature_md(context.get(), digest) == 1 &&
                EVP_PKEY_sign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                              reinterpret_cast<const unsigned char*>(checksum.constData()),
                              static_cast<std::size_t>(checksum.size())) == 1,
            "sign the package");
    signature.truncate(static_cast<qsizetype>(length));
    return signature;
}

// Writes the lowest width bytes of value, most significant first. For example, value 28 with width
// 2 appends 0x00 0x1C.
void appendBigEndian(QByteArray& bytes, std::uint64_t value, int width) {
    for (int shift = (width - 1) * 8; shift >= 0; shift -= 8) {
        bytes.append(static_cast<char>((value >> shift) & 0xFF));
    }
}

// Positions in the heap, which starts right after the compressed table of contents; offsets count
// from the heap's start.
struct TocPlaces {
    std::uint64_t checksumOffset;
    std::uint64_t checksumSize;
    std::uint64_t signatureOffset;
    std::uint64_t signatureSize;
    std::uint64_t payloadOffset;
};

QByteArray tableOfContentsXml(const XarPackageOptions& options, const TocPlaces& places,
                              const QList<QByteArray>& certificates, const QByteArray& payloadName) {
    const QByteArray style = styleName(options.checksum);
    // The payload is stored uncompressed, so one digest serves as both its extracted and archived
    // checksum, and its length and size are equal.
    const QByteArray payloadDigest = digestOf(digestFor(options.checksum), options.payload).toHex();
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xar>\n <toc>\n"
                     "  <checksum style=\"" +
                     style + "\">\n   <offset>" + QByteArray::number(places.checksumOffset) +
                     "</offset>\n   <size>" + QByteArray::number(places.checksumSize) +
                     "</size>\n  </checksum>\n"
                     "  <creation-time>2026-01-01T00:00:00</creation-time>\n";
    // Without a signature, the table of contents has no signature element and lists no
    // certificates.
    if (options.withSignature) {
        xml += "  <signature style=\"RSA\">\n   <offset>" + QByteArray::number(places.signatureOffset) +
               "</offset>\n   <size>" + QByteArray::number(places.signatureSize) +
               "</size>\n   <KeyInfo xmlns=\"http://www.w3.org/2000/09/xmldsig#\">\n    <X509Data>\n";
        for (const QByteArray& certificate : certificates) {
            xml += "     <X509Certificate>" + certificate + "</X509Certificate>\n";
        }
        xml += "    </X509Data>\n   </KeyInfo>\n  </signature>\n";
    }
    const QByteArray length = QByteArray::number(options.payload.size());
    xml += "  <file id=\"1\">\n   <data>\n    <length>" + length + "</length>\n    <offset>" +
           QByteArray::number(places.payloadOffset) + "</offset>\n    <size>" + length +
           "</size>\n    <encoding style=\"application/octet-stream\"/>\n"
           "    <extracted-checksum style=\"" +
           style + "\">" + payloadDigest + "</extracted-checksum>\n    <archived-checksum style=\"" + style +
           "\">" + payloadDigest + "</archived-checksum>\n   </data>\n   <name>" + payloadName +
           "</name>\n   <type>file</type>\n  </file>\n </toc>\n</xar>\n";
    return xml;
}

// The numeric checksum algorithm written in the header; a value outside the enum gives 0.
std::uint32_t headerAlgorithm(XarChecksumStyle style) {
    switch (style) {
    case XarChecksumStyle::sha1:
        return 1;
    case XarChecksumStyle::md5:
        return 2;
    case XarChecksumStyle::sha256:
        return 3;
    }
    return 0;
}

// The header is "xar!", then header size (2 bytes), version 1 (2), compressed and uncompressed
// table-of-contents lengths (8 each) and the algorithm (4), all big-endian: 28 bytes in all.
// Algorithm 3 adds its name in a 36-byte field, making 64.
QByteArray header(const XarPackageOptions& options, const QByteArray& toc, std::uint64_t tocLength) {
    const std::uint32_t algorithm =
        options.headerChecksumAlgorithm.value_or(headerAlgorithm(options.checksum));
    // A named algorithm follows the fixed fields, in a 36-byte field, as xar writes it.
    const bool named = algorithm == 3;
    QByteArray bytes = "xar!";
    appendBigEndian(bytes, named ? 64 : 28, 2);
    appendBigEndian(bytes, 1, 2);
    appendBigEndian(bytes, options.statedCompressedLength.value_or(static_cast<std::uint64_t>(toc.size())),
                    8);
    appendBigEndian(bytes, options.statedLength.value_or(tocLength), 8);
    appendBigEndian(bytes, algorithm, 4);
    if (named) {
        // leftJustified with truncation pads with zero bytes or cuts the name to exactly 36 bytes.
        // The name follows options.checksum even when the header algorithm is overridden.
        bytes += styleName(options.checksum).leftJustified(36, '\0', true);
    }
    return bytes;
}

} // namespace

// i2d_X509 allocates the buffer itself when handed a null pointer. The bytes are copied into the
// QByteArray before the buffer is freed.
QByteArray TestIdentity::der() const {
    unsigned char* bytes = nullptr;
    const int length = i2d_X509(certificate.get(), &bytes);
    require(length > 0, "encode a certificate");
    QByteArray encoded(reinterpret_cast<const char*>(bytes), length);
    OPENSSL_free(bytes);
    return encoded;
}

QByteArray TestIdentity::base64() const {
    return der().toBase64();
}

// Lower-case hex, because QByteArray::toHex writes lower case.
QString TestIdentity::fingerprint() const {
    return QString::fromLatin1(digestOf(EVP_sha256(), der()).toHex());
}

TestPki::TestPki(Names names, TestIdentity root, TestIdentity intermediate, TestIdentity leaf)
    : names_(std::move(names)), root_(std::move(root)), intermediate_(std::move(intermediate)),
      leaf_(std::move(leaf)) {}

TestPki TestPki::make(const Names& names) {
    // Each identity needs its issuer's certificate and key, so the order is root, then
    // intermediate under root, then leaf under intermediate. Both authorities get the fixed
    // organisation and no unit.
    TestIdentity root = newIdentity(names.root, QStringLiteral("Example Inc."), QString(), true, nullptr);
    TestIdentity intermediate =
        newIdentity(names.intermediate, QStringLiteral("Example Inc."), QString(), true, &root);
    TestIdentity leaf = newIdentity(leafName(names.organisation, names.teamIdentifier), names.organisation,
                                    names.teamIdentifier, false, &intermediate);
    return TestPki(names, std::move(root), std::move(intermediate), std::move(leaf));
}

TestPki TestPki::withLeaf(const QString& organisation, const QString& teamIdentifier) const {
    Names names = names_;
    names.organisation = organisation;
    names.teamIdentifier = teamIdentifier;
    TestIdentity leaf = newIdentity(leafName(organisation, teamIdentifier), organisation, teamIdentifier,
                                    false, &intermediate_);
    // The root and intermediate are copied as shared pointers, so both TestPki objects hold the
    // same certificate and key objects; only the leaf is new.
    return TestPki(names, root_, intermediate_, std::move(leaf));
}

TestPki TestPki::withLeafUnderLeaf(const QString& organisation, const QString& teamIdentifier) const {
    Names names = names_;
    names.organisation = organisation;
    names.teamIdentifier = teamIdentifier;
    // Issued by this PKI's leaf, whose basic constraints say CA:FALSE. The root and intermediate
    // are kept as they are.
    TestIdentity leaf =
        newIdentity(leafName(organisation, teamIdentifier), organisation, teamIdentifier, false, &leaf_);
    return TestPki(names, root_, intermediate_, std::move(leaf));
}

QStringList TestPki::chainNames() const {
    return {QString::fromUtf8(commonNameOf(leaf_)), QString::fromUtf8(commonNameOf(intermediate_)),
            QString::fromUtf8(commonNameOf(root_))};
}

QByteArray buildXarPackage(const TestPki& pki, const XarPackageOptions& options) {
    const EVP_MD* digest = digestFor(options.checksum);
    // The default chain order is leaf, intermediate, root, each as base64 DER. certificateTexts
    // replaces the whole list.
    QList<QByteArray> certificates = options.certificateTexts.value_or(
        QList<QByteArray>{pki.leaf().base64(), pki.intermediate().base64(), pki.root().base64()});
    // includeRoot drops the root only from the default list; a caller's own texts are used exactly
    // as given.
    if (!options.includeRoot && !options.certificateTexts) {
        certificates.removeLast();
    }
    const auto checksumSize = static_cast<std::uint64_t>(EVP_MD_get_size(digest));
    const auto signatureSize =
        options.withSignature ? static_cast<std::uint64_t>(EVP_PKEY_get_size(pki.leaf().key.get())) : 0;
    // The heap is written at the real sizes. With SHA-1 and a 2048-bit key, the checksum sits at 0
    // (20 bytes), the signature at 20 (256 bytes) and the payload at 276. The offset and size
    // overrides change only what the table of contents states, not where bytes land.
    const TocPlaces places{
        .checksumOffset = options.checksumOffset.value_or(0),
        .checksumSize = checksumSize,
        .signatureOffset = options.signatureOffset.value_or(checksumSize),
        .signatureSize = options.signatureSize.value_or(signatureSize),
        .payloadOffset = checksumSize + signatureSize,
    };

    QByteArray xml = options.tableOfContentsXml.value_or(
        tableOfContentsXml(options, places, certificates, QByteArrayLiteral("Distribution")));
    // The checksum covers the compressed bytes as stored, so a replacement compressed table is
    // what gets checksummed and signed.
    QByteArray toc = options.compressedTableOfContents.value_or(compressed(xml));
    QByteArray checksum = digestOf(digest, toc);
    // The stored checksum becomes the digest of other bytes, yet it is still what gets signed
    // below, so the signature itself verifies.
    if (options.tampering == XarTampering::checksum) {
        checksum = digestOf(digest, toc + "another table of contents");
    }
    // Signed before the table-of-contents tampering below, so those cases carry a signature over
    // the original checksum.
    QByteArray signature = options.withSignature ? signedDigest(pki.leaf(), digest, checksum) : QByteArray();
    switch (options.tampering) {
    case XarTampering::tableOfContents:
    case XarTampering::tableOfContentsAndChecksum:
        // Only one letter of the file name differs, which changes the compressed bytes. The old
        // checksum stays unless the AndChecksum case recomputes it, which leaves the signature as
        // the only mismatch.
        xml = tableOfContentsXml(options, places, certificates, QByteArrayLiteral("Distributiom"));
        toc = compressed(xml);
        if (options.tampering == XarTampering::tableOfContentsAndChecksum) {
            checksum = digestOf(digest, toc);
        }
        break;
    case XarTampering::signature:
        // Flips the lowest bit of the last signature byte.
        signature[signature.size() - 1] = static_cast<char>(signature.back() ^ 0x01);
        break;
    case XarTampering::none:
    case XarTampering::checksum:
        break;
    }
    // The header's uncompressed length comes from the XML as finally written, after any tampering.
    return header(options, toc, static_cast<std::uint64_t>(xml.size())) + toc + checksum + signature +
           options.payload;
}

QString writeXarPackage(const QString& path, const TestPki& pki, const XarPackageOptions& options) {
    QFile file(path);
    const QByteArray bytes = buildXarPackage(pki, options);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        throw std::runtime_error("could not write a test package");
    }
    return path;
}

QString builtPkgutil() {
    return QStringLiteral(KELVANE_BUILD_DIR "/pkgutil");
}

QByteArray pkgutilWrapperScript(const QStringList& trustedRootFingerprints) {
    // The path goes in single quotes, and exec replaces the shell so the caller sees pkgutil's own
    // exit status.
    QByteArray command = "exec '" + builtPkgutil().toUtf8() + "'";
    for (const QString& fingerprint : trustedRootFingerprints) {
        // One --trusted-root-sha256 flag per fingerprint; an empty list passes no such flag.
        command += " --trusted-root-sha256 " + fingerprint.toLatin1();
    }
    // "$@" passes the script's own arguments on as separate words.
    return command + " \"$@\"\n";
}

} // namespace kelvane::testing
