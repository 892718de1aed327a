/*
 * Reads a xar archive's big-endian header from a ByteSource and checks every field against the
 * caps and the file size before allocating anything. It then reads the compressed table of
 * contents that follows the header and inflates it to exactly the stated length. The resulting XML
 * goes to parseTableOfContents. The XarArchive it returns holds the stored compressed bytes, the
 * parsed table, and the heap's start and length, which readHeap later uses to bound every heap
 * read. Failures come back as a XarFailure value with a one-line reason, not as exceptions.
 */
#include "xar_archive.h"

#include <algorithm>
#include <zlib.h>

namespace kelvane::pkgutil {

namespace {

constexpr std::uint32_t xarMagic = 0x78617221; // "xar!"
constexpr std::uint64_t fixedHeaderSize = 28;
// zlib cannot expand data by more than about 1032:1, so a larger stated length is a lie; checking it
// keeps a tiny file from making us allocate the whole cap.
constexpr std::uint64_t maximumInflationRatio = 1040;

// Folds width bytes starting at at into one value, most significant byte first; bytes 00 1C at
// offset 4 with width 2 give 28.
std::uint64_t bigEndian(const Bytes& bytes, std::size_t at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t index = 0; index < width; ++index) {
        value = (value << 8) | bytes[at + index];
    }
    return value;
}

// One inflate call with Z_FINISH writes into a buffer sized by the header's length. Success needs
// the output exactly full and the input fully used; the outcomes below separate too short, too
// long, trailing bytes and truncated input.
std::variant<Bytes, XarFailure> inflateToc(const Bytes& compressed, std::uint64_t length) {
    Bytes toc(static_cast<std::size_t>(length));
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) {
        return XarFailure{"the table of contents could not be decompressed"};
    }
    // Both lengths are below the caps, far below what zlib's unsigned int counts can hold.
    stream.next_in = const_cast<Bytes::value_type*>(compressed.data());
    stream.avail_in = static_cast<uInt>(compressed.size());
    stream.next_out = toc.data();
    stream.avail_out = static_cast<uInt>(toc.size());
    const int result = inflate(&stream, Z_FINISH);
    const bool filled = stream.avail_out == 0;
    const bool consumed = stream.avail_in == 0;
    // Both flags are taken from the stream before inflateEnd releases its state.
    inflateEnd(&stream);
    if (result == Z_STREAM_END) {
        if (!filled) {
            return XarFailure{"the table of contents is shorter than the header says"};
        }
        if (!consumed) {
            return XarFailure{"the compressed table of contents has bytes after its end"};
        }
        return toc;
    }
    if (result == Z_BUF_ERROR) {
        // On Z_BUF_ERROR a full output means the stream still had more to give, so the real table
        // is longer; room left in the output means the input ran out first.
        return XarFailure{filled ? "the table of contents is longer than the header says"
                                 : "the compressed table of contents is cut short"};
    }
    return XarFailure{"the table of contents is not zlib data"};
}

} // namespace

std::variant<XarArchive, XarFailure> readXarArchive(const ByteSource& source) {
    // Four bytes are read first so that a short file that is not xar is reported as such, not as a
    // cut-short header.
    const std::optional<Bytes> magic = source.read(0, 4);
    if (!magic || bigEndian(*magic, 0, 4) != xarMagic) {
        return XarFailure{"the file is not a xar archive"};
    }
    const std::optional<Bytes> header = source.read(0, fixedHeaderSize);
    if (!header) {
        return XarFailure{"the archive header is cut short"};
    }
    // Fields as read here: header size (2 bytes) at 4, compressed length (8) at 8, inflated length
    // (8) at 16 and checksum algorithm (4) at 24.
    const std::uint64_t headerSize = bigEndian(*header, 4, 2);
    const std::uint64_t compressedLength = bigEndian(*header, 8, 8);
    const std::uint64_t tocLength = bigEndian(*header, 16, 8);
    const std::uint64_t algorithm = bigEndian(*header, 24, 4);
    if (headerSize < fixedHeaderSize) {
        return XarFailure{"the archive header is too short"};
    }
    // Only 0 through 3 pass, so the cast to HeaderChecksum below always lands on a named value.
    if (algorithm > static_cast<std::uint32_t>(HeaderChecksum::named)) {
        return XarFailure{"the archive header names an unknown checksum algorithm"};
    }
    // Runs before the next two checks so their arithmetic cannot wrap: compressedLength is at most
    // 16 MiB, and times 1040 it stays far below 64 bits.
    if (compressedLength == 0 || compressedLength > maximumCompressedTocLength ||
        tocLength > maximumTocLength) {
        return XarFailure{"the table of contents is too large"};
    }
    // Written as a subtraction so headerSize + compressedLength is never formed; with a 100-byte
    // file, a compressed length of 80 and a header of 28, 28 > 20 refuses it.
    if (compressedLength > source.size() || headerSize > source.size() - compressedLength) {
        return XarFailure{"the table of contents runs past the end of the file"};
    }
    // With a compressed length of 10, any stated length above 10400 is refused before inflateToc
    // allocates a buffer of that size.
    if (tocLength == 0 || tocLength > compressedLength * maximumInflationRatio) {
        return XarFailure{"the table of contents length in the header is impossible"};
    }

    XarArchive archive;
    archive.checksumAlgorithm = static_cast<HeaderChecksum>(algorithm);
    std::optional<Bytes> compressed = source.read(headerSize, compressedLength);
    if (!compressed) {
        return XarFailure{"the table of contents could not be read"};
    }
    archive.compressedToc = std::move(*compressed);
    archive.heapStart = headerSize + compressedLength;
    archive.heapSize = source.size() - archive.heapStart;

    std::variant<Bytes, XarFailure> toc = inflateToc(archive.compressedToc, tocLength);
    if (auto* failure = std::get_if<XarFailure>(&toc)) {
        return std::move(*failure);
    }
    const Bytes& xml = std::get<Bytes>(toc);
    std::variant<TableOfContents, TocFailure> parsed =
        parseTableOfContents(std::string_view(reinterpret_cast<const char*>(xml.data()), xml.size()));
    if (auto* failure = std::get_if<TocFailure>(&parsed)) {
        return XarFailure{std::move(failure->reason)};
    }
    archive.toc = std::move(std::get<TableOfContents>(parsed));
    return archive;
}

// Compares size with heapSize - offset so a huge size cannot wrap around. An offset equal to
// heapSize with size 0 passes and asks for zero bytes at the heap's end.
std::optional<Bytes> readHeap(const ByteSource& source, const XarArchive& archive, std::uint64_t offset,
                              std::uint64_t size) {
    if (offset > archive.heapSize || size > archive.heapSize - offset) {
        return std::nullopt;
    }
    return source.read(archive.heapStart + offset, size);
}

} // namespace kelvane::pkgutil
