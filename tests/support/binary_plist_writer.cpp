/*
 * Encodes each object into its marker and payload bytes as soon as it is added, but keeps its
 * outgoing references as object numbers, because the reference width depends on how many objects
 * exist in the end. bytes() then lays out the header, each object in number order followed by its
 * references at the final width, the offset table and the trailer. Because references stay numbers
 * until then, an array may name an object added later.
 */
#include "binary_plist_writer.h"

namespace kelvane::testing {

namespace {

// Chooses the fewest of 1, 2, 4 or 8 bytes that hold largest; e.g. 255 gives 1, 256 gives 2 and
// 65536 gives 4.
std::uint8_t widthFor(std::uint64_t largest) {
    if (largest <= 0xFF) {
        return 1;
    }
    if (largest <= 0xFFFF) {
        return 2;
    }
    return largest <= 0xFFFFFFFFULL ? 4 : 8;
}

void appendBigEndian(QByteArray& bytes, std::uint64_t value, std::uint8_t width) {
    // Writes the low width bytes, most significant first; e.g. 0x1234 at width 2 gives 0x12 0x34.
    for (int shift = (width - 1) * 8; shift >= 0; shift -= 8) {
        bytes.append(static_cast<char>((value >> shift) & 0xFF));
    }
}

// A length below 15 lives in the marker; a longer one follows it as an integer object.
void appendMarker(QByteArray& bytes, std::uint8_t type, std::uint64_t length) {
    if (length < 0x0F) {
        // Every caller passes a type with a zero low nibble, so OR-ing puts the length there.
        bytes.append(static_cast<char>(type | length));
        return;
    }
    const std::uint8_t width = widthFor(length);
    // The exponent is log2 of the width; e.g. length 20 gives type|0x0F, 0x10, 0x14, and length
    // 300 gives type|0x0F, 0x11, 0x01, 0x2C.
    const std::uint8_t exponent = width == 1 ? 0 : width == 2 ? 1 : width == 4 ? 2 : 3;
    bytes.append(static_cast<char>(type | 0x0F));
    bytes.append(static_cast<char>(0x10 | exponent));
    appendBigEndian(bytes, length, width);
}

} // namespace

BinaryPlistWriter::Ref BinaryPlistWriter::add(Object object) {
    objects_.push_back(std::move(object));
    // The index in objects_ is the object's number, equal to what next() returned just before.
    return objects_.size() - 1;
}

BinaryPlistWriter::Ref BinaryPlistWriter::string(std::string_view ascii) {
    QByteArray encoded;
    // The length is the string's byte count.
    appendMarker(encoded, 0x50, ascii.size());
    encoded.append(ascii.data(), static_cast<qsizetype>(ascii.size()));
    return add({.encoded = encoded, .references = {}});
}

BinaryPlistWriter::Ref BinaryPlistWriter::utf16String(std::u16string_view text) {
    QByteArray encoded;
    // The length counts UTF-16 code units, each written as two big-endian bytes.
    appendMarker(encoded, 0x60, text.size());
    for (const char16_t unit : text) {
        appendBigEndian(encoded, unit, 2);
    }
    return add({.encoded = encoded, .references = {}});
}

BinaryPlistWriter::Ref BinaryPlistWriter::integer(std::uint64_t value) {
    // Always the 8-byte form, whatever the value.
    QByteArray encoded(1, '\x13');
    appendBigEndian(encoded, value, 8);
    return add({.encoded = encoded, .references = {}});
}

BinaryPlistWriter::Ref BinaryPlistWriter::boolean(bool value) {
    return add({.encoded = QByteArray(1, value ? '\x09' : '\x08'), .references = {}});
}

BinaryPlistWriter::Ref BinaryPlistWriter::array(std::vector<Ref> items) {
    QByteArray encoded;
    // Only the marker is encoded here; bytes() writes the item refs once the reference width is
    // known.
    appendMarker(encoded, 0xA0, items.size());
    return add({.encoded = encoded, .references = std::move(items)});
}

BinaryPlistWriter::Ref BinaryPlistWriter::dictionary(std::vector<std::pair<Ref, Ref>> entries) {
    std::vector<Ref> references;
    // All keys come first, then all values: {{k1, v1}, {k2, v2}} is stored as k1 k2 v1 v2, and the
    // marker counts 2 entries, not 4 references.
    for (const auto& entry : entries) {
        references.push_back(entry.first);
    }
    for (const auto& entry : entries) {
        references.push_back(entry.second);
    }
    QByteArray encoded;
    appendMarker(encoded, 0xD0, entries.size());
    return add({.encoded = encoded, .references = std::move(references)});
}

BinaryPlistWriter::Ref
BinaryPlistWriter::dictionary(const std::vector<std::pair<std::string_view, Ref>>& entries) {
    std::vector<std::pair<Ref, Ref>> keyed;
    for (const auto& [key, value] : entries) {
        // Each key becomes a new string object numbered before the dictionary, so repeated key
        // text is stored twice.
        keyed.emplace_back(string(key), value);
    }
    return dictionary(std::move(keyed));
}

BinaryPlistWriter::Ref BinaryPlistWriter::stringArray(const std::vector<std::string_view>& items) {
    std::vector<Ref> references;
    for (const std::string_view item : items) {
        references.push_back(string(item));
    }
    return array(std::move(references));
}

QByteArray BinaryPlistWriter::bytes(Ref root) const {
    // References are sized by the highest object number; e.g. 256 objects (0 to 255) fit one byte,
    // and 257 need two.
    const std::uint8_t referenceWidth = widthFor(objects_.empty() ? 0 : objects_.size() - 1);
    QByteArray file("bplist00");
    std::vector<std::uint64_t> offsets;
    for (const Object& object : objects_) {
        offsets.push_back(static_cast<std::uint64_t>(file.size()));
        file.append(object.encoded);
        for (const Ref reference : object.references) {
            appendBigEndian(file, reference, referenceWidth);
        }
    }
    const std::uint64_t offsetTable = static_cast<std::uint64_t>(file.size());
    // Offsets only grow, so the last one is the largest and sets the offset width.
    const std::uint8_t offsetWidth = widthFor(offsets.empty() ? 0 : offsets.back());
    for (const std::uint64_t offset : offsets) {
        appendBigEndian(file, offset, offsetWidth);
    }
    // The trailer is 32 bytes: six zero bytes, the two widths, then object count, root and
    // offset-table position as 8-byte values.
    file.append(QByteArray(6, '\0'));
    file.append(static_cast<char>(offsetWidth));
    file.append(static_cast<char>(referenceWidth));
    appendBigEndian(file, objects_.size(), 8);
    appendBigEndian(file, root, 8);
    appendBigEndian(file, offsetTable, 8);
    return file;
}

} // namespace kelvane::testing
