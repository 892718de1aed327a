/*
 * Decides whether a xar package's signature chains to one of the given root fingerprints, stopping
 * at the first failed step with a one-line status. check reads the archive and confirms that the
 * stored checksum is the digest of the compressed table of contents. It then verifies the RSA
 * signature over that stored checksum with the first certificate's key, checks that each
 * certificate is issued by the next, and looks up the last certificate's SHA-256 fingerprint.
 * OpenSSL objects are held in unique_ptr so that early returns free them.
 */
#include "package_signature.h"

#include "xar_archive.h"

#include <algorithm>
#include <memory>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <optional>

namespace kelvane::pkgutil {

namespace {

// RSA-16384, the largest key OpenSSL accepts.
constexpr std::uint64_t maximumSignatureSize = 2048;

// Lets unique_ptr free each decoded certificate, so a refusal part way through the chain releases
// those already decoded.
struct X509Free {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
using Certificate = std::unique_ptr<X509, X509Free>;

struct Failure {
    std::string status;
};

// A refusal never carries a chain, so the report lists names only for a trusted package.
PackageSignature refused(std::string status) {
    return PackageSignature{.trusted = false, .status = std::move(status), .chain = {}};
}

std::string lowerCase(std::string text) {
    std::ranges::transform(text, text.begin(), [](unsigned char letter) {
        return static_cast<char>(letter >= 'A' && letter <= 'Z' ? letter - 'A' + 'a' : letter);
    });
    return text;
}

// A name read from the package, made safe to print on one line of the report.
std::string printable(std::string_view text, std::size_t limit = 64) {
    // Control bytes, including newline and DEL, become '?' so a name cannot break the report's
    // lines. Bytes from 0x80 up are kept, and at most `limit` bytes are shown.
    std::string shown;
    for (const char letter : text.substr(0, limit)) {
        const auto code = static_cast<unsigned char>(letter);
        shown += code < 0x20 || code == 0x7F ? '?' : letter;
    }
    return shown;
}

// Reconciles the header's checksum algorithm with the style attribute in the table of contents. A
// SHA-1 header requires the style to say sha1. A named header takes the algorithm from the style
// alone, compared case-insensitively, so style "SHA256" yields SHA-256. Expects the checksum entry
// to exist, which check confirms before calling.
std::optional<const EVP_MD*> checksumDigest(const XarArchive& archive, std::string& failure) {
    const std::string style = lowerCase(archive.toc.checksum->style);
    switch (archive.checksumAlgorithm) {
    case HeaderChecksum::none:
        failure = "the table of contents has no checksum to sign";
        return std::nullopt;
    case HeaderChecksum::md5:
        failure = "the table of contents checksum algorithm is too weak (md5)";
        return std::nullopt;
    case HeaderChecksum::sha1:
        if (style != "sha1") {
            failure = "the header and the table of contents name different checksum algorithms";
            return std::nullopt;
        }
        return EVP_sha1();
    case HeaderChecksum::named:
        break;
    }
    if (style == "sha1") {
        return EVP_sha1();
    }
    if (style == "sha256") {
        return EVP_sha256();
    }
    if (style == "sha384") {
        return EVP_sha384();
    }
    if (style == "sha512") {
        return EVP_sha512();
    }
    // MD5 is refused whether the header or the style names it.
    if (style == "md5") {
        failure = "the table of contents checksum algorithm is too weak (md5)";
    } else {
        failure = "the table of contents checksum algorithm is not supported (" + printable(style) + ")";
    }
    return std::nullopt;
}

std::optional<Bytes> digestOf(const EVP_MD* digest, const Bytes& bytes) {
    // EVP_MAX_MD_SIZE fits any digest; the vector is then cut to the real length, for example 32
    // bytes for SHA-256.
    Bytes value(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), value.data(), &length, digest, nullptr) != 1) {
        return std::nullopt;
    }
    value.resize(length);
    return value;
}

std::optional<Bytes> base64Decoded(const std::string& text) {
    const std::unique_ptr<EVP_ENCODE_CTX, decltype(&EVP_ENCODE_CTX_free)> context(EVP_ENCODE_CTX_new(),
                                                                                  &EVP_ENCODE_CTX_free);
    if (!context) {
        return std::nullopt;
    }
    // Base64 decodes to at most three bytes per four characters, so the text length plus 3 leaves
    // ample room for both the update and the final output.
    Bytes decoded(text.size() + 3);
    int length = 0;
    int finalLength = 0;
    EVP_DecodeInit(context.get());
    // The text is at most maximumCertificateText long, well within int.
    if (EVP_DecodeUpdate(context.get(), decoded.data(), &length,
                         reinterpret_cast<const unsigned char*>(text.data()),
                         static_cast<int>(text.size())) < 0 ||
        EVP_DecodeFinal(context.get(), decoded.data() + length, &finalLength) != 1) {
        return std::nullopt;
    }
    decoded.resize(static_cast<std::size_t>(length + finalLength));
    return decoded;
}

std::variant<std::vector<Certificate>, Failure> certificatesOf(const std::vector<std::string>& texts) {
    std::vector<Certificate> certificates;
    for (const std::string& text : texts) {
        const std::optional<Bytes> der = base64Decoded(text);
        if (!der) {
            return Failure{"a certificate is not valid base64"};
        }
        // d2i_X509 advances the cursor past what it parsed. Requiring the cursor to reach the end
        // refuses a certificate followed by extra bytes.
        const unsigned char* cursor = der->data();
        Certificate certificate(d2i_X509(nullptr, &cursor, static_cast<long>(der->size())));
        if (!certificate || cursor != der->data() + der->size()) {
            return Failure{"a certificate is not a DER-encoded X.509 certificate"};
        }
        certificates.push_back(std::move(certificate));
    }
    return certificates;
}

bool signatureHolds(X509* signer, const EVP_MD* digest, const Bytes& checksum, const Bytes& signature,
                    std::string& failure) {
    EVP_PKEY* key = X509_get0_pubkey(signer);
    if (key == nullptr || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) {
        failure = "the signing certificate's key is not an RSA key";
        return false;
    }
    const std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(EVP_PKEY_CTX_new(key, nullptr),
                                                                              &EVP_PKEY_CTX_free);
    // With PKCS#1 v1.5 padding and the signature digest set, the stored checksum is treated as a
    // digest of that algorithm and matched against the DigestInfo recovered from the signature.
    // check has already required the checksum's length to equal that digest's size.
    const bool holds = context && EVP_PKEY_verify_init(context.get()) > 0 &&
                       EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) > 0 &&
                       EVP_PKEY_CTX_set_signature_md(context.get(), digest) > 0 &&
                       EVP_PKEY_verify(context.get(), signature.data(), signature.size(), checksum.data(),
                                       checksum.size()) == 1;
    if (!holds) {
        failure = "the signature does not match the package";
    }
    return holds;
}

// True when the subject's issuer name equals the issuer's subject name, the issuer is marked as a
// certificate authority, and the issuer's public key verifies the subject's signature.
bool issues(X509* issuer, X509* subject) {
    EVP_PKEY* key = X509_get0_pubkey(issuer);
    return X509_NAME_cmp(X509_get_issuer_name(subject), X509_get_subject_name(issuer)) == 0 &&
           X509_check_ca(issuer) != 0 && key != nullptr && X509_verify(subject, key) == 1;
}

// Returns lower-case hex of the SHA-256 of the DER encoding, 64 characters, in the same form main
// accepts on the command line. Returns an empty string if the digest fails.
std::string fingerprintOf(X509* certificate) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (X509_digest(certificate, EVP_sha256(), digest, &length) != 1) {
        return {};
    }
    constexpr char hexDigits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int index = 0; index < length; ++index) {
        hex += hexDigits[digest[index] >> 4];
        hex += hexDigits[digest[index] & 0x0F];
    }
    return hex;
}

// Takes the first common-name entry of the subject, converted to UTF-8 and cut to 256 printable
// bytes. A subject without one, or a failed conversion, shows as "(no common name)".
std::string commonNameOf(X509* certificate) {
    X509_NAME* subject = X509_get_subject_name(certificate);
    const int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    unsigned char* utf8 = nullptr;
    const int length =
        index < 0 ? -1
                  : ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index)));
    if (length < 0) {
        return "(no common name)";
    }
    std::string name = printable(
        std::string_view(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(length)), 256);
    // ASN1_STRING_to_UTF8 allocated the buffer, so it is released once copied into the string.
    OPENSSL_free(utf8);
    return name;
}

PackageSignature check(const ByteSource& package, std::span<const std::string> trustedRootFingerprints) {
    std::variant<XarArchive, XarFailure> read = readXarArchive(package);
    if (const auto* failure = std::get_if<XarFailure>(&read)) {
        return refused("the package is damaged: " + failure->reason);
    }
    const XarArchive& archive = std::get<XarArchive>(read);
    if (!archive.toc.signature) {
        return refused(noSignatureStatus);
    }

    const std::optional<TocChecksum>& checksumEntry = archive.toc.checksum;
    // Both the offset and the size must be stated, or there is nothing to compare the digest with.
    if (!checksumEntry || !checksumEntry->place.offset || !checksumEntry->place.size) {
        return refused("the table of contents does not say where its checksum is");
    }
    std::string failure;
    const std::optional<const EVP_MD*> digest = checksumDigest(archive, failure);
    if (!digest) {
        return refused(failure);
    }
    // The stored checksum must be exactly one digest long, for example 20 bytes for SHA-1 or 32
    // for SHA-256, before it is read.
    if (*checksumEntry->place.size != static_cast<std::uint64_t>(EVP_MD_get_size(*digest))) {
        return refused("the table of contents checksum has the wrong size");
    }
    const std::optional<Bytes> storedChecksum =
        readHeap(package, archive, *checksumEntry->place.offset, *checksumEntry->place.size);
    if (!storedChecksum) {
        return refused("the table of contents checksum lies outside the package");
    }
    // Compares the two optionals: a digest that could not be computed is nullopt and never equals
    // the stored bytes, so that case is refused as well.
    if (digestOf(*digest, archive.compressedToc) != storedChecksum) {
        return refused("the table of contents checksum does not match");
    }

    const TocSignature& signatureEntry = *archive.toc.signature;
    // Compared exactly: unlike the checksum style, a lower-case "rsa" is refused.
    if (signatureEntry.style != "RSA") {
        return refused("the signature is not an RSA signature (" + printable(signatureEntry.style) + ")");
    }
    if (!signatureEntry.place.offset || !signatureEntry.place.size || *signatureEntry.place.size == 0) {
        return refused("the table of contents does not say where the signature is");
    }
    // Bounds the heap read before it is made, since the size comes from the package.
    if (*signatureEntry.place.size > maximumSignatureSize) {
        return refused("the signature is too long");
    }
    const std::optional<Bytes> signature =
        readHeap(package, archive, *signatureEntry.place.offset, *signatureEntry.place.size);
    if (!signature) {
        return refused("the signature lies outside the package");
    }
    // Checked before any decoding, so no certificate is parsed from an over-long chain.
    if (signatureEntry.tooManyCertificates) {
        return refused("the certificate chain is longer than " + std::to_string(maximumCertificates) +
                       " certificates");
    }
    if (signatureEntry.certificates.empty()) {
        return refused("the signature carries no certificate");
    }
    std::variant<std::vector<Certificate>, Failure> decoded = certificatesOf(signatureEntry.certificates);
    if (const auto* certificateFailure = std::get_if<Failure>(&decoded)) {
        return refused(certificateFailure->status);
    }
    const std::vector<Certificate>& chain = std::get<std::vector<Certificate>>(decoded);

    // The first certificate is the leaf. The signature covers the stored checksum bytes, which
    // were shown above to equal the digest of the compressed table of contents.
    if (!signatureHolds(chain.front().get(), *digest, *storedChecksum, *signature, failure)) {
        return refused(failure);
    }
    // Walks adjacent pairs: with three certificates it checks that 2 issues 1 and 3 issues 2,
    // reporting a failing pair with 1-based numbers.
    for (std::size_t index = 0; index + 1 < chain.size(); ++index) {
        if (!issues(chain[index + 1].get(), chain[index].get())) {
            return refused("certificate " + std::to_string(index + 1) + " is not issued by certificate " +
                           std::to_string(index + 2));
        }
    }
    // The last certificate is accepted on its fingerprint alone; nothing here checks its own
    // signature.
    const std::string rootFingerprint = fingerprintOf(chain.back().get());
    if (std::ranges::find(trustedRootFingerprints, rootFingerprint) == trustedRootFingerprints.end()) {
        return refused("the certificate chain does not end at a trusted root");
    }

    PackageSignature trusted{.trusted = true, .status = signedStatus, .chain = {}};
    for (const Certificate& certificate : chain) {
        trusted.chain.push_back(commonNameOf(certificate.get()));
    }
    return trusted;
}

} // namespace

PackageSignature checkPackageSignature(const ByteSource& package,
                                       std::span<const std::string> trustedRootFingerprints) {
    PackageSignature answer = check(package, trustedRootFingerprints);
    ERR_clear_error(); // OpenSSL's reasons for a refusal are not part of the report
    return answer;
}

} // namespace kelvane::pkgutil
