#include "service/property_list_guard.h"

#include <algorithm>
#include <climits>
#include <expat.h>
#include <memory>
#include <optional>
#include <type_traits>

namespace kelvane {

namespace {

// Elements around a value: the <plist> element outside the outermost container and the leaf inside the
// innermost one.
constexpr std::size_t maximumElementDepth = maximumPropertyListDepth + 2;
constexpr std::size_t maximumElements = maximumPropertyListObjects + 1;

struct XmlCheck {
    XML_Parser parser;
    std::string_view bytes;
    std::size_t depth = 0;
    std::size_t elements = 0;
    std::optional<PropertyListCheck> refused{};
};

XmlCheck& checkOf(void* userData) {
    return *static_cast<XmlCheck*>(userData);
}

void refuse(XmlCheck& check, PropertyListCheck problem) {
    if (!check.refused) {
        check.refused = problem;
        XML_StopParser(check.parser, XML_FALSE);
    }
}

// expat takes a byte order mark, or a NUL among the first two bytes, for a sign of UTF-16 even when told
// the text is UTF-8; libplist 2.2 reads UTF-8 without a byte order mark only.
bool startsLikeAnotherEncoding(std::string_view bytes) {
    return bytes.starts_with("\xEF\xBB\xBF") || bytes.starts_with("\xFE\xFF") ||
           bytes.starts_with("\xFF\xFE") || bytes.substr(0, 2).find('\0') != std::string_view::npos;
}

// Once a DTD is named, expat takes an unknown entity in an attribute value for one declared there and
// drops it without a word, so the start tag's own text is looked at. expat has checked the references'
// form and the characters they stand for.
bool refersOnlyToPredefinedEntities(std::string_view tag) {
    constexpr std::string_view allowed[] = {"#", "amp;", "lt;", "gt;", "quot;", "apos;"};
    for (std::size_t at = tag.find('&'); at != std::string_view::npos; at = tag.find('&', at + 1)) {
        const std::string_view reference = tag.substr(at + 1);
        if (std::ranges::none_of(allowed,
                                 [&](std::string_view name) { return reference.starts_with(name); })) {
            return false;
        }
    }
    return true;
}

void startElement(void* userData, const XML_Char*, const XML_Char**) {
    XmlCheck& check = checkOf(userData);
    if (++check.elements > maximumElements) {
        return refuse(check, PropertyListCheck::tooManyObjects);
    }
    if (++check.depth > maximumElementDepth) {
        return refuse(check, PropertyListCheck::tooDeep);
    }
    const auto tagStart = static_cast<std::size_t>(XML_GetCurrentByteIndex(check.parser));
    const auto tagLength = static_cast<std::size_t>(XML_GetCurrentByteCount(check.parser));
    if (!refersOnlyToPredefinedEntities(check.bytes.substr(tagStart, tagLength))) {
        refuse(check, PropertyListCheck::malformed);
    }
}

void endElement(void* userData, const XML_Char*) {
    --checkOf(userData).depth;
}

// An internal subset could declare entities, so it is refused rather than understood.
void startDoctype(void* userData, const XML_Char*, const XML_Char*, const XML_Char*, int hasInternalSubset) {
    if (hasInternalSubset) {
        refuse(checkOf(userData), PropertyListCheck::malformed);
    }
}

// Any of expat's handlers that has only to refuse the file, whatever it is passed.
constexpr auto refuseOutright = [](void* userData, auto...) {
    refuse(checkOf(userData), PropertyListCheck::malformed);
};

} // namespace

PropertyListCheck checkXmlPropertyList(std::string_view bytes) {
    if (startsLikeAnotherEncoding(bytes)) {
        return PropertyListCheck::malformed;
    }
    const std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype(&XML_ParserFree)> parser(
        XML_ParserCreate("UTF-8"), &XML_ParserFree);
    if (!parser) {
        return PropertyListCheck::malformed;
    }
    XmlCheck check{.parser = parser.get(), .bytes = bytes};
    XML_SetUserData(parser.get(), &check);
    XML_SetElementHandler(parser.get(), startElement, endElement);
    XML_SetStartDoctypeDeclHandler(parser.get(), startDoctype);
    XML_SetEntityDeclHandler(parser.get(), refuseOutright);
    XML_SetUnparsedEntityDeclHandler(parser.get(), refuseOutright);
    XML_SetNotationDeclHandler(parser.get(), refuseOutright);
    XML_SetElementDeclHandler(parser.get(), refuseOutright);
    XML_SetAttlistDeclHandler(parser.get(), refuseOutright);
    // With a DTD named, expat reports an undeclared entity in text as skipped instead of failing.
    XML_SetSkippedEntityHandler(parser.get(), refuseOutright);
    // Nothing is ever loaded: not the named DTD, not an external entity.
    XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetExternalEntityRefHandler(parser.get(),
                                    [](XML_Parser, auto...) -> int { return XML_STATUS_ERROR; });

    std::string_view rest = bytes;
    do {
        const std::string_view piece = rest.substr(0, INT_MAX);
        rest.remove_prefix(piece.size());
        if (XML_Parse(parser.get(), piece.data(), static_cast<int>(piece.size()), rest.empty()) !=
            XML_STATUS_OK) {
            return check.refused.value_or(PropertyListCheck::malformed);
        }
    } while (!rest.empty());
    return PropertyListCheck::acceptable;
}

} // namespace kelvane
