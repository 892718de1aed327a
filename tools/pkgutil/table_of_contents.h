#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kelvane::pkgutil {

// A chain longer than this is refused before any certificate is decoded; Apple's has three.
inline constexpr std::size_t maximumCertificates = 8;
// Base64 text of one certificate; real ones are under 2 KiB.
inline constexpr std::size_t maximumCertificateText = 64 * 1024;

// Where a value lies in the archive's heap, as the table of contents states it. Either may be missing.
struct HeapPlace {
    std::optional<std::uint64_t> offset;
    std::optional<std::uint64_t> size;
};

// <toc><checksum style="...">: the stored digest of the compressed table of contents.
struct TocChecksum {
    std::string style;
    HeapPlace place;
};

// <toc><signature style="...">: the signature over that digest and the certificates, leaf first, each as
// the base64 text found in <KeyInfo><X509Data><X509Certificate>.
struct TocSignature {
    std::string style;
    HeapPlace place;
    std::vector<std::string> certificates; // at most maximumCertificates
    bool tooManyCertificates = false;
};

// What the signature check needs from the table of contents; everything else in it is skipped.
struct TableOfContents {
    std::optional<TocChecksum> checksum;
    std::optional<TocSignature> signature;
};

struct TocFailure {
    std::string reason;
};

// Reads the XML strictly: one <xar> root with one <toc>, no document type declaration, no repeated
// checksum, signature or place, numbers in plain decimal.
std::variant<TableOfContents, TocFailure> parseTableOfContents(std::string_view xml);

} // namespace kelvane::pkgutil
