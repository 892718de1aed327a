#include "service/property_list_guard.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace kelvane {

namespace {

// Elements around a value: the <plist> element outside the outermost container and the leaf inside the
// innermost one.
constexpr std::size_t maximumElementDepth = maximumPropertyListDepth + 2;
constexpr std::size_t maximumElements = maximumPropertyListObjects + 1;
// Enough digits for any character XML allows; more could only be leading zeros or an overflow.
constexpr std::size_t maximumReferenceDigits = 8;

bool isAllowedCharacter(std::uint32_t code) {
    return code == 0x09 || code == 0x0A || code == 0x0D || (code >= 0x20 && code <= 0xD7FF) ||
           (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
}

// Well-formed UTF-8 (no overlong forms, no surrogates) of characters XML allows.
bool isXmlText(std::string_view text) {
    std::size_t index = 0;
    while (index < text.size()) {
        const auto lead = static_cast<std::uint8_t>(text[index]);
        std::size_t length = 1;
        std::uint32_t code = lead;
        std::uint32_t smallest = 0;
        if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = lead & 0x07;
            smallest = 0x10000;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code = lead & 0x0F;
            smallest = 0x800;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code = lead & 0x1F;
            smallest = 0x80;
        } else if (lead >= 0x80) {
            return false;
        }
        if (length > text.size() - index) {
            return false;
        }
        for (std::size_t next = 1; next < length; ++next) {
            const auto byte = static_cast<std::uint8_t>(text[index + next]);
            if ((byte & 0xC0) != 0x80) {
                return false;
            }
            code = (code << 6) | (byte & 0x3F);
        }
        if (code < smallest || !isAllowedCharacter(code)) {
            return false;
        }
        index += length;
    }
    return true;
}

bool isSpace(char character) {
    return character == ' ' || character == '\t' || character == '\n' || character == '\r';
}

// Names as XML allows them, with every non-ASCII character accepted.
bool isNameStart(char character) {
    const auto byte = static_cast<unsigned char>(character);
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || byte == '_' || byte == ':' ||
           byte >= 0x80;
}

bool isNameCharacter(char character) {
    return isNameStart(character) || (character >= '0' && character <= '9') || character == '-' ||
           character == '.';
}

bool sameIgnoringCase(std::string_view left, std::string_view right) {
    if (left.size() != right.size()) {
        return false;
    }
    for (std::size_t index = 0; index < left.size(); ++index) {
        const auto lower = [](char character) {
            return character >= 'A' && character <= 'Z' ? static_cast<char>(character - 'A' + 'a')
                                                        : character;
        };
        if (lower(left[index]) != lower(right[index])) {
            return false;
        }
    }
    return true;
}

class XmlCheck {
public:
    explicit XmlCheck(std::string_view text) : text_(text) {}

    PropertyListCheck run() {
        if (!isXmlText(text_)) {
            return PropertyListCheck::malformed;
        }
        if (text_.substr(position_).starts_with("<?xml") && position_ + 5 < text_.size() &&
            isSpace(text_[position_ + 5]) && !skipUntilAfter("?>")) {
            return PropertyListCheck::malformed;
        }
        if (!miscellany()) {
            return PropertyListCheck::malformed;
        }
        if (skip("<!DOCTYPE") && (!doctype() || !miscellany())) {
            return PropertyListCheck::malformed;
        }
        if (!rootElement()) {
            return problem_;
        }
        if (!miscellany() || position_ != text_.size()) {
            return PropertyListCheck::malformed;
        }
        return PropertyListCheck::acceptable;
    }

private:
    bool atEnd() const { return position_ >= text_.size(); }
    std::string_view rest() const { return text_.substr(position_); }

    bool skip(std::string_view expected) {
        if (!rest().starts_with(expected)) {
            return false;
        }
        position_ += expected.size();
        return true;
    }

    bool skipSpace() {
        const std::size_t start = position_;
        while (!atEnd() && isSpace(text_[position_])) {
            ++position_;
        }
        return position_ > start;
    }

    bool skipUntilAfter(std::string_view end) {
        const std::size_t found = text_.find(end, position_);
        if (found == std::string_view::npos) {
            return false;
        }
        position_ = found + end.size();
        return true;
    }

    std::string_view name() {
        const std::size_t start = position_;
        if (atEnd() || !isNameStart(text_[position_])) {
            return {};
        }
        while (!atEnd() && isNameCharacter(text_[position_])) {
            ++position_;
        }
        return text_.substr(start, position_ - start);
    }

    // Comments, processing instructions and white space, as may stand around the root element.
    bool miscellany() {
        for (;;) {
            skipSpace();
            if (skip("<!--")) {
                if (!comment()) {
                    return false;
                }
            } else if (skip("<?")) {
                if (!processingInstruction()) {
                    return false;
                }
            } else {
                return true;
            }
        }
    }

    // After "<!--": "--" may only end it.
    bool comment() {
        const std::size_t dashes = text_.find("--", position_);
        if (dashes == std::string_view::npos || text_.substr(dashes).substr(0, 3) != "-->") {
            return false;
        }
        position_ = dashes + 3;
        return true;
    }

    // After "<?"; the declaration at the very start is the only one named "xml".
    bool processingInstruction() {
        const std::string_view target = name();
        if (target.empty() || sameIgnoringCase(target, "xml")) {
            return false;
        }
        if (skip("?>")) {
            return true;
        }
        return skipSpace() && skipUntilAfter("?>");
    }

    // After "<!DOCTYPE": a name and an external identifier. An internal subset could declare entities, so
    // it is refused rather than understood.
    bool doctype() {
        if (!skipSpace() || name().empty()) {
            return false;
        }
        while (!atEnd()) {
            const char character = text_[position_++];
            if (character == '>') {
                return true;
            }
            if (character == '[' || character == '<') {
                return false;
            }
            if (character == '"' || character == '\'') {
                const std::size_t close = text_.find(character, position_);
                if (close == std::string_view::npos) {
                    return false;
                }
                position_ = close + 1;
            }
        }
        return false;
    }

    // After "&": one of the five predefined entities or a reference to a character XML allows.
    bool reference() {
        for (const std::string_view entity : {"amp;", "lt;", "gt;", "quot;", "apos;"}) {
            if (skip(entity)) {
                return true;
            }
        }
        if (!skip("#")) {
            return false;
        }
        const bool hexadecimal = skip("x");
        std::uint32_t code = 0;
        std::size_t digits = 0;
        for (; !atEnd() && text_[position_] != ';'; ++position_, ++digits) {
            const char character = text_[position_];
            std::uint32_t digit = 0;
            if (character >= '0' && character <= '9') {
                digit = static_cast<std::uint32_t>(character - '0');
            } else if (hexadecimal && character >= 'a' && character <= 'f') {
                digit = static_cast<std::uint32_t>(character - 'a' + 10);
            } else if (hexadecimal && character >= 'A' && character <= 'F') {
                digit = static_cast<std::uint32_t>(character - 'A' + 10);
            } else {
                return false;
            }
            if (digits == maximumReferenceDigits) {
                return false;
            }
            code = code * (hexadecimal ? 16 : 10) + digit;
        }
        return digits > 0 && skip(";") && isAllowedCharacter(code);
    }

    // Character data up to the next "<", or up to `quote` inside an attribute value.
    bool characterData(std::optional<char> quote) {
        while (!atEnd()) {
            const char character = text_[position_];
            if (quote && character == *quote) {
                return true;
            }
            if (character == '<') {
                return !quote;
            }
            ++position_;
            if (character == '&' && !reference()) {
                return false;
            }
            if (!quote && character == ']' && rest().starts_with("]>")) {
                return false;
            }
        }
        return !quote;
    }

    // After the element's name: attributes, then ">" (true in `empty` for "/>").
    bool startTagEnd(bool& empty) {
        for (;;) {
            const bool spaced = skipSpace();
            if (skip("/>")) {
                empty = true;
                return true;
            }
            if (skip(">")) {
                empty = false;
                return true;
            }
            if (!spaced || name().empty()) {
                return false;
            }
            skipSpace();
            if (!skip("=")) {
                return false;
            }
            skipSpace();
            if (atEnd() || (text_[position_] != '"' && text_[position_] != '\'')) {
                return false;
            }
            const char quote = text_[position_++];
            if (!characterData(quote) || !skip(std::string_view(&quote, 1))) {
                return false;
            }
        }
    }

    bool fail(PropertyListCheck problem) {
        problem_ = problem;
        return false;
    }

    // The root element and everything in it, with the names of the open elements on a stack of our own
    // rather than on the call stack.
    bool rootElement() {
        std::vector<std::string_view> open;
        do {
            if (atEnd()) {
                return fail(PropertyListCheck::malformed);
            }
            if (skip("</")) {
                const std::string_view closing = name();
                skipSpace();
                if (open.empty() || closing != open.back() || !skip(">")) {
                    return fail(PropertyListCheck::malformed);
                }
                open.pop_back();
            } else if (skip("<!--")) {
                if (open.empty() || !comment()) {
                    return fail(PropertyListCheck::malformed);
                }
            } else if (skip("<![CDATA[")) {
                if (open.empty() || !skipUntilAfter("]]>")) {
                    return fail(PropertyListCheck::malformed);
                }
            } else if (skip("<?")) {
                if (open.empty() || !processingInstruction()) {
                    return fail(PropertyListCheck::malformed);
                }
            } else if (skip("<")) {
                const std::string_view opened = name();
                bool empty = false;
                if (opened.empty() || !startTagEnd(empty)) {
                    return fail(PropertyListCheck::malformed);
                }
                if (++elements_ > maximumElements) {
                    return fail(PropertyListCheck::tooManyObjects);
                }
                if (!empty) {
                    open.push_back(opened);
                }
                if (open.size() > maximumElementDepth) {
                    return fail(PropertyListCheck::tooDeep);
                }
            } else if (open.empty() || !characterData(std::nullopt)) {
                return fail(PropertyListCheck::malformed);
            }
        } while (!open.empty());
        return true;
    }

    std::string_view text_;
    std::size_t position_ = 0;
    std::size_t elements_ = 0;
    PropertyListCheck problem_ = PropertyListCheck::malformed;
};

} // namespace

PropertyListCheck checkXmlPropertyList(std::string_view bytes) {
    return XmlCheck(bytes).run();
}

} // namespace kelvane
