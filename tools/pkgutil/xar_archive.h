#pragma once

#include "byte_source.h"
#include "table_of_contents.h"

#include <cstdint>
#include <string>
#include <variant>

namespace kelvane::pkgutil {

// Checked against the header before anything is allocated. A real installer's table of contents is a few
// hundred kilobytes.
inline constexpr std::uint64_t maximumCompressedTocLength = 16 * 1024 * 1024;
inline constexpr std::uint64_t maximumTocLength = 64 * 1024 * 1024;

// The header's checksum algorithm; `named` means the table of contents' <checksum style> says which.
enum class HeaderChecksum : std::uint32_t { none = 0, sha1 = 1, md5 = 2, named = 3 };

// A xar archive as far as its signature is concerned: the 28-byte (or longer) big-endian header, the
// zlib-compressed XML table of contents right after it, and where the heap begins (right after that).
struct XarArchive {
    HeaderChecksum checksumAlgorithm = HeaderChecksum::none;
    Bytes compressedToc; // as stored: the checksum is taken over these bytes
    TableOfContents toc;
    std::uint64_t heapStart = 0;
    std::uint64_t heapSize = 0;
};

struct XarFailure {
    std::string reason; // one line, lower case, e.g. "the table of contents is not zlib data"
};

std::variant<XarArchive, XarFailure> readXarArchive(const ByteSource& source);

// The heap bytes at `offset`..`offset + size`, or nothing when any of them lies outside the heap.
std::optional<Bytes> readHeap(const ByteSource& source, const XarArchive& archive, std::uint64_t offset,
                              std::uint64_t size);

} // namespace kelvane::pkgutil
