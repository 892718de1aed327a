/*
 * Checks a binary property list before anything else parses it. BinaryCheck::run reads the trailer
 * and checks that its widths, counts and offsets agree, then walks depth first from the root
 * object through visit and visitContainer. objectLayout decodes each object's marker, with
 * sizedContent or lengthContent, and confirms the content ends before the offset table. Along the
 * way keys must be strings with no all-zero character, no container may hold itself, nesting must
 * stay within maximumPropertyListDepth, and the tree, with shared objects counted once per
 * reference, must stay under maximumPropertyListObjects. The first failure is stored in problem_
 * and ends the walk.
 */
#include "service/property_list_guard.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace kelvane {

namespace {

constexpr std::string_view header = "bplist00";
constexpr std::size_t trailerSize = 32;

// Object markers: the high four bits name the type, the low four hold a size or a length.
enum Marker : std::uint8_t {
    booleanFalse = 0x08,
    booleanTrue = 0x09,
    integerType = 0x10,
    realType = 0x20,
    dateMarker = 0x33,
    dataType = 0x40,
    asciiStringType = 0x50,
    utf16StringType = 0x60,
    arrayType = 0xA0,
    dictionaryType = 0xD0,
};
// A low nibble of 15 in a data, string, array or dictionary marker means the real length is stored
// in an integer object right after the marker (see lengthContent).
constexpr std::uint8_t lengthFollows = 0x0F;

// Offset-table entries and object references may only be 1, 2, 4 or 8 bytes wide, which also keeps
// every bigEndian read within 64 bits.
bool isWidth(std::uint64_t width) {
    return width == 1 || width == 2 || width == 4 || width == 8;
}

// Reads `width` bytes from `at` as an unsigned big-endian number, with no bounds check of its own.
// Example: bytes 0x01 0x02 with width 2 give 0x0102 = 258.
std::uint64_t bigEndian(std::string_view bytes, std::uint64_t at, std::uint64_t width) {
    std::uint64_t value = 0;
    for (std::uint64_t index = 0; index < width; ++index) {
        value = (value << 8) | static_cast<std::uint8_t>(bytes[at + index]);
    }
    return value;
}

// One object's place in the file, read from its marker.
struct ObjectLayout {
    std::uint8_t type = 0;
    std::uint64_t contentStart = 0;
    std::uint64_t count = 0; // items of a container, characters of a string, bytes of the rest
};

// What the walk knows about an object once all it contains has been checked.
struct Checked {
    std::uint64_t expandedObjects = 0; // itself and everything below it, shared objects once per reference
    std::size_t height = 0;            // containers from here down to the deepest leaf, itself included
};

class BinaryCheck {
public:
    explicit BinaryCheck(std::string_view bytes) : bytes_(bytes) {}

    PropertyListCheck run() {
        // The file needs room for the header, at least one object byte, at least one offset-table
        // byte and the trailer: 8 + 1 + 1 + 32 = 42 bytes.
        if (bytes_.size() < header.size() + 1 + 1 + trailerSize || !bytes_.starts_with(header)) {
            return PropertyListCheck::malformed;
        }
        // `trailer` is where the trailer starts, and it also bounds every count and offset below.
        // Trailer bytes 6 and 7 hold the two widths, 8 to 15 the object count, 16 to 23 the root's
        // index, and 24 to 31 the start of the offset table.
        const std::uint64_t trailer = bytes_.size() - trailerSize;
        offsetWidth_ = static_cast<std::uint8_t>(bytes_[trailer + 6]);
        referenceWidth_ = static_cast<std::uint8_t>(bytes_[trailer + 7]);
        objectCount_ = bigEndian(bytes_, trailer + 8, 8);
        const std::uint64_t root = bigEndian(bytes_, trailer + 16, 8);
        offsetTable_ = bigEndian(bytes_, trailer + 24, 8);
        // Every object needs at least its marker byte and an entry in the table, so neither count can
        // exceed the size of the file.
        if (!isWidth(offsetWidth_) || !isWidth(referenceWidth_) || objectCount_ == 0 ||
            objectCount_ > trailer || root >= objectCount_ || offsetTable_ <= header.size() ||
            offsetTable_ > trailer || objectCount_ * offsetWidth_ > trailer - offsetTable_) {
            return PropertyListCheck::malformed;
        }
        // objectCount_ is at most the file size and offsetWidth_ is at most 8, so the product
        // tested above cannot overflow. Each vector has one slot per object index, so any index
        // below objectCount_ is a valid slot.
        states_.assign(objectCount_, State::unseen);
        checked_.assign(objectCount_, Checked{});
        keys_.assign(objectCount_, KeyState::unseen);
        // The root sits at level 1. A problem anywhere below ends the walk and leaves its kind in
        // problem_.
        const std::optional<Checked> whole = visit(root, 1);
        if (!whole) {
            return problem_;
        }
        return PropertyListCheck::acceptable;
    }

private:
    // open marks a container whose children are still being walked, so a reference back to it
    // means it contains itself. done objects keep their Checked result for reuse.
    enum class State : std::uint8_t { unseen, open, done };
    enum class KeyState : std::uint8_t { unseen, good, bad };

    // Records why the walk stopped and returns the empty result that every caller passes straight
    // up.
    std::optional<Checked> fail(PropertyListCheck problem) {
        problem_ = problem;
        return std::nullopt;
    }

    // True when `length` bytes from `start` end at or before the offset table. Checking `start`
    // first and then comparing against offsetTable_ - start avoids computing start + length, which
    // could overflow.
    bool fits(std::uint64_t start, std::uint64_t length) const {
        return start <= offsetTable_ && length <= offsetTable_ - start;
    }

    // `level` is the nesting level of the object's parent plus one.
    std::optional<Checked> visit(std::uint64_t index, std::size_t level) {
        if (states_[index] == State::open) {
            return fail(PropertyListCheck::referenceCycle);
        }
        if (states_[index] == State::done) {
            // A shared object already walked is not walked again, but its subtree now hangs at
            // this level. With height 3 reached at level 5, its deepest container sits at level 5
            // - 1 + 3 = 7, which must still be within the limit.
            if (level - 1 + checked_[index].height > maximumPropertyListDepth) {
                return fail(PropertyListCheck::tooDeep);
            }
            return checked_[index];
        }
        const std::optional<ObjectLayout> layout = objectLayout(index);
        if (!layout) {
            return fail(PropertyListCheck::malformed);
        }
        // Leaves count only themselves and add no height.
        Checked result{.expandedObjects = 1, .height = 0};
        if (layout->type == arrayType || layout->type == dictionaryType) {
            // The root container is at level 1, so with a limit of N a container at level N is
            // allowed and one at level N + 1 fails.
            if (level > maximumPropertyListDepth) {
                return fail(PropertyListCheck::tooDeep);
            }
            // Only containers are marked open, since leaves hold no references and cannot take
            // part in a cycle.
            states_[index] = State::open;
            const std::optional<Checked> contents = visitContainer(*layout, level);
            if (!contents) {
                // The object stays open on failure; run stops at the first failure, so this state
                // is never read again.
                return std::nullopt;
            }
            result.expandedObjects += contents->expandedObjects;
            result.height = contents->height + 1;
        }
        states_[index] = State::done;
        checked_[index] = result;
        return result;
    }

    std::optional<Checked> visitContainer(const ObjectLayout& layout, std::size_t level) {
        const bool dictionary = layout.type == dictionaryType;
        // A dictionary stores all its key references first, then all its value references. With 2
        // entries there are 4 references: items 0 and 1 are keys, items 2 and 3 are values.
        const std::uint64_t references = layout.count * (dictionary ? 2 : 1);
        Checked contents;
        for (std::uint64_t item = 0; item < references; ++item) {
            // lengthContent has already checked that all references lie before the offset table,
            // so these reads stay inside the file.
            const std::uint64_t target =
                bigEndian(bytes_, layout.contentStart + item * referenceWidth_, referenceWidth_);
            if (target >= objectCount_) {
                return fail(PropertyListCheck::malformed);
            }
            const bool key = dictionary && item < layout.count;
            if (key && !keyIsGood(target)) {
                return fail(PropertyListCheck::badKey);
            }
            // Keys are walked like values, so they count toward the object total and take part in
            // the depth check.
            const std::optional<Checked> child = visit(target, level + 1);
            if (!child) {
                return std::nullopt;
            }
            contents.expandedObjects += child->expandedObjects;
            contents.height = std::max(contents.height, child->height);
            // Stop counting as soon as the tree is too large, before the sum can overflow.
            if (contents.expandedObjects >= maximumPropertyListObjects) {
                return fail(PropertyListCheck::tooManyObjects);
            }
        }
        return contents;
    }

    // Many entries may share one key object; each is read once.
    bool keyIsGood(std::uint64_t index) {
        if (keys_[index] == KeyState::unseen) {
            keys_[index] = isGoodKey(index) ? KeyState::good : KeyState::bad;
        }
        return keys_[index] == KeyState::good;
    }

    // Only ASCII and UTF-16 strings can be keys. An ASCII key fails on any NUL byte and may be
    // empty; a UTF-16 key fails on any all-zero 2-byte unit and must hold at least one unit.
    bool isGoodKey(std::uint64_t index) const {
        const std::optional<ObjectLayout> layout = objectLayout(index);
        if (!layout) {
            return false;
        }
        // The substring is in range because objectLayout confirmed that count units from
        // contentStart end before the offset table.
        const std::string_view content = bytes_.substr(layout->contentStart);
        if (layout->type == asciiStringType) {
            return content.substr(0, layout->count).find('\0') == std::string_view::npos;
        }
        if (layout->type == utf16StringType) {
            for (std::uint64_t unit = 0; unit < layout->count; ++unit) {
                if (content[2 * unit] == '\0' && content[2 * unit + 1] == '\0') {
                    return false;
                }
            }
            return layout->count > 0;
        }
        return false;
    }

    // The object's type, and where its content lies, checked to end before the offset table.
    std::optional<ObjectLayout> objectLayout(std::uint64_t index) const {
        // index is below objectCount_, and run checked that the table fits before the trailer, so
        // this entry lies inside the offset table.
        const std::uint64_t start = bigEndian(bytes_, offsetTable_ + index * offsetWidth_, offsetWidth_);
        // An object may not start inside the header or at or after the offset table, so its marker
        // byte lies in the object area.
        if (start < header.size() || start >= offsetTable_) {
            return std::nullopt;
        }
        const auto marker = static_cast<std::uint8_t>(bytes_[start]);
        ObjectLayout layout{.type = static_cast<std::uint8_t>(marker & 0xF0),
                            .contentStart = start + 1,
                            .count = static_cast<std::uint64_t>(marker & 0x0F)};
        switch (layout.type) {
        // A zero high nibble is accepted only for the two booleans; every other such marker is
        // rejected.
        case 0x00:
            return marker == booleanFalse || marker == booleanTrue ? std::optional(layout) : std::nullopt;
        case integerType:
            // Integers take 2^n bytes for a low nibble n of 0 to 4; for example, marker 0x13 means
            // 2^3 = 8 bytes.
            return sizedContent(layout, layout.count <= 4);
        case realType:
            // Reals take 4 or 8 bytes.
            return sizedContent(layout, layout.count == 2 || layout.count == 3);
        case dateMarker & 0xF0:
            // Within this type, only the exact date marker is accepted, which gives 8 bytes.
            return sizedContent(layout, marker == dateMarker);
        case dataType:
        case asciiStringType:
        case utf16StringType:
        case arrayType:
        case dictionaryType:
            return lengthContent(layout);
        default:
            // Any other type makes the file malformed.
            return std::nullopt;
        }
    }

    // Numbers and dates hold 2^n bytes.
    std::optional<ObjectLayout> sizedContent(ObjectLayout layout, bool knownSize) const {
        // The low nibble is at most 15, so the shift stays in range even for sizes rejected just
        // below.
        layout.count = std::uint64_t{1} << layout.count;
        if (!knownSize || !fits(layout.contentStart, layout.count)) {
            return std::nullopt;
        }
        return layout;
    }

    // A length of 15 or more follows the marker as an integer object of 1, 2, 4 or 8 bytes.
    std::optional<ObjectLayout> lengthContent(ObjectLayout layout) const {
        // Example: an ASCII string of 20 characters is marked 0x5F, then 0x10 0x14. The length
        // object has width 2^0 = 1, count becomes 0x14 = 20, and contentStart moves past those 2
        // bytes.
        if (layout.count == lengthFollows) {
            if (!fits(layout.contentStart, 1)) {
                return std::nullopt;
            }
            const auto lengthMarker = static_cast<std::uint8_t>(bytes_[layout.contentStart]);
            const std::uint64_t width = std::uint64_t{1} << (lengthMarker & 0x0F);
            // The length must be an integer object 1, 2, 4 or 8 bytes wide, and its bytes must lie
            // before the offset table.
            if ((lengthMarker & 0xF0) != integerType || width > 8 || !fits(layout.contentStart + 1, width)) {
                return std::nullopt;
            }
            layout.count = bigEndian(bytes_, layout.contentStart + 1, width);
            layout.contentStart += 1 + width;
        }
        // Bytes per counted unit: 2 per UTF-16 character, one reference per array item, two
        // references per dictionary entry, and 1 for data and ASCII strings.
        const std::uint64_t unitSize = layout.type == utf16StringType  ? 2
                                       : layout.type == arrayType      ? referenceWidth_
                                       : layout.type == dictionaryType ? 2 * referenceWidth_
                                                                       : 1;
        // Dividing instead of multiplying count by unitSize means a huge length cannot overflow.
        // unitSize is never 0, because referenceWidth_ passed isWidth.
        if (layout.count > (offsetTable_ - layout.contentStart) / unitSize) {
            return std::nullopt;
        }
        return layout;
    }

    // The bytes are viewed, not copied, so they must outlive the check.
    std::string_view bytes_;
    std::uint8_t offsetWidth_ = 0;
    std::uint8_t referenceWidth_ = 0;
    std::uint64_t objectCount_ = 0;
    std::uint64_t offsetTable_ = 0;
    std::vector<State> states_;
    std::vector<Checked> checked_;
    std::vector<KeyState> keys_;
    // Set by fail. Run reads it only after visit has failed, and every failure passes through
    // fail.
    PropertyListCheck problem_ = PropertyListCheck::malformed;
};

} // namespace

// A fresh BinaryCheck is built per call, so no state carries over between files.
PropertyListCheck checkBinaryPropertyList(std::string_view bytes) {
    return BinaryCheck(bytes).run();
}

} // namespace kelvane
