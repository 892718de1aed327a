/*
 * Parses the table-of-contents XML with expat, keeping only the checksum and signature entries the
 * signature check needs. The start, text and end handlers share one TocParse. In it, path tracks
 * the open elements, capture says which value the innermost element holds, and text gathers that
 * element's characters until it closes. The first failure is recorded and stops the parser, and
 * parseTableOfContents reports that reason ahead of expat's own status.
 */
#include "table_of_contents.h"

#include <algorithm>
#include <expat.h>
#include <memory>

namespace kelvane::pkgutil {

namespace {

constexpr std::size_t maximumDepth = 64;
// Longest text accepted for an offset or size, surrounding whitespace included.
constexpr std::size_t maximumNumberText = 64;

// Which value the innermost open element carries. Certificate text is kept as base64 for the
// signature check to decode.
enum class Capture { none, checksumOffset, checksumSize, signatureOffset, signatureSize, certificate };

struct TocParse {
    XML_Parser parser = nullptr;
    std::vector<std::string> path; // names of the open elements, outermost first
    TableOfContents toc;
    // Set at the first <xar><toc>; a second one is refused, and a document with none fails after
    // parsing.
    bool sawToc = false;
    Capture capture = Capture::none;
    std::string text;
    std::optional<std::string> failure;
};

TocParse& parseOf(void* userData) {
    return *static_cast<TocParse*>(userData);
}

// Keeps only the first reason and stops expat without the option to resume. Handlers test failure
// first because expat may still call them after the stop.
void fail(TocParse& parse, std::string reason) {
    if (!parse.failure) {
        parse.failure = std::move(reason);
        XML_StopParser(parse.parser, XML_FALSE);
    }
}

bool pathIs(const TocParse& parse, std::initializer_list<std::string_view> names) {
    return std::ranges::equal(parse.path, names);
}

// Expat passes name and value pairs ending in a null name; an absent attribute reads as an empty
// string.
std::string attribute(const XML_Char** attributes, std::string_view name) {
    for (const XML_Char** at = attributes; at[0] != nullptr; at += 2) {
        if (name == at[0]) {
            return at[1];
        }
    }
    return {};
}

// Trims surrounding spaces, tabs and line ends, then accepts plain digits only: no sign, no hex,
// and empty text is refused. The overflow test is exact: 18446744073709551615 is accepted, while
// 18446744073709551616 is refused at its last digit.
std::optional<std::uint64_t> decimal(std::string_view text) {
    constexpr std::string_view space = " \t\r\n";
    const std::size_t first = text.find_first_not_of(space);
    if (first == std::string_view::npos) {
        return std::nullopt;
    }
    text = text.substr(first, text.find_last_not_of(space) - first + 1);
    std::uint64_t value = 0;
    for (const char digit : text) {
        if (digit < '0' || digit > '9') {
            return std::nullopt;
        }
        const auto next = static_cast<std::uint64_t>(digit - '0');
        if (value > (UINT64_MAX - next) / 10) {
            return std::nullopt;
        }
        value = value * 10 + next;
    }
    return value;
}

// Paths are matched from the root, so an <offset> or <size> anywhere else in the document is
// ignored.
Capture captureFor(const TocParse& parse) {
    if (pathIs(parse, {"xar", "toc", "checksum", "offset"})) {
        return Capture::checksumOffset;
    }
    if (pathIs(parse, {"xar", "toc", "checksum", "size"})) {
        return Capture::checksumSize;
    }
    if (pathIs(parse, {"xar", "toc", "signature", "offset"})) {
        return Capture::signatureOffset;
    }
    if (pathIs(parse, {"xar", "toc", "signature", "size"})) {
        return Capture::signatureSize;
    }
    if (pathIs(parse, {"xar", "toc", "signature", "KeyInfo", "X509Data", "X509Certificate"})) {
        return Capture::certificate;
    }
    return Capture::none;
}

void startElement(void* userData, const XML_Char* name, const XML_Char** attributes) {
    TocParse& parse = parseOf(userData);
    if (parse.failure) {
        return;
    }
    // Checked before the push, so path never holds more than maximumDepth names.
    if (parse.path.size() >= maximumDepth) {
        return fail(parse, "the table of contents is nested too deeply");
    }
    // The first element opened must be xar; expat itself refuses a second root element.
    if (parse.path.empty() && std::string_view(name) != "xar") {
        return fail(parse, "the table of contents has no xar element");
    }
    parse.path.emplace_back(name);
    if (pathIs(parse, {"xar", "toc"})) {
        if (parse.sawToc) {
            return fail(parse, "the package has more than one table of contents");
        }
        parse.sawToc = true;
    } else if (pathIs(parse, {"xar", "toc", "checksum"})) {
        if (parse.toc.checksum) {
            return fail(parse, "the table of contents names more than one checksum");
        }
        // The style is read at the opening tag; offset and size are filled in when their own
        // elements close.
        parse.toc.checksum = TocChecksum{.style = attribute(attributes, "style"), .place = {}};
    } else if (pathIs(parse, {"xar", "toc", "signature"})) {
        if (parse.toc.signature) {
            return fail(parse, "the table of contents names more than one signature");
        }
        parse.toc.signature =
            TocSignature{.style = attribute(attributes, "style"), .place = {}, .certificates = {}};
    }
    // Every opening tag resets capture and text. So once a child element has opened inside a
    // captured one, the outer element's text is not stored when it closes, and its place stays
    // unset.
    parse.capture = captureFor(parse);
    parse.text.clear();
    if (parse.capture == Capture::certificate) {
        TocSignature& signature = *parse.toc.signature;
        // The ninth certificate and any after it only set the flag, so the vector holds at most
        // eight and the check can refuse the chain without decoding anything.
        if (signature.certificates.size() == maximumCertificates) {
            signature.tooManyCertificates = true;
            parse.capture = Capture::none; // counted, never decoded
        }
    }
}

void characters(void* userData, const XML_Char* text, int length) {
    TocParse& parse = parseOf(userData);
    if (parse.failure || parse.capture == Capture::none) {
        return;
    }
    // Expat may deliver one element's text in several pieces, so the limit applies to the running
    // total: 64 characters for a number, 64 KiB for a certificate.
    const std::size_t limit =
        parse.capture == Capture::certificate ? maximumCertificateText : maximumNumberText;
    if (parse.text.size() + static_cast<std::size_t>(length) > limit) {
        return fail(parse, parse.capture == Capture::certificate
                               ? "a certificate is too long"
                               : "a number in the table of contents is too long");
    }
    parse.text.append(text, static_cast<std::size_t>(length));
}

// A second offset or size for the same entry is refused rather than overwriting the first.
void store(TocParse& parse, std::optional<std::uint64_t>& field) {
    if (field) {
        return fail(parse, "the table of contents names a place twice");
    }
    field = decimal(parse.text);
    if (!field) {
        fail(parse, "a number in the table of contents is not a decimal number");
    }
}

void endElement(void* userData, const XML_Char*) {
    TocParse& parse = parseOf(userData);
    // expat may still report the end of the element it stopped in.
    if (parse.failure || parse.path.empty()) {
        return;
    }
    // The checksum and signature optionals are set when their parent element opens, so the
    // captures that dereference them always find an entry.
    switch (parse.capture) {
    case Capture::checksumOffset:
        store(parse, parse.toc.checksum->place.offset);
        break;
    case Capture::checksumSize:
        store(parse, parse.toc.checksum->place.size);
        break;
    case Capture::signatureOffset:
        store(parse, parse.toc.signature->place.offset);
        break;
    case Capture::signatureSize:
        store(parse, parse.toc.signature->place.size);
        break;
    case Capture::certificate:
        // The captured text is moved out; the clear below leaves it empty for the next element.
        parse.toc.signature->certificates.push_back(std::move(parse.text));
        break;
    case Capture::none:
        break;
    }
    parse.capture = Capture::none;
    parse.text.clear();
    // Pops last, after the value is stored, matching the push in startElement.
    parse.path.pop_back();
}

// A document type declaration could declare entities; a table of contents never has one.
void startDoctype(void* userData, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    fail(parseOf(userData), "the table of contents declares a document type");
}

void entityDeclaration(void* userData, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                       const XML_Char*, const XML_Char*, const XML_Char*) {
    fail(parseOf(userData), "the table of contents declares an entity");
}

} // namespace

std::variant<TableOfContents, TocFailure> parseTableOfContents(std::string_view xml) {
    const std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(XML_ParserCreate(nullptr),
                                                                              &XML_ParserFree);
    if (!parser) {
        return TocFailure{"the table of contents could not be read"};
    }
    TocParse parse;
    parse.parser = parser.get();
    XML_SetUserData(parser.get(), &parse);
    XML_SetElementHandler(parser.get(), startElement, endElement);
    XML_SetCharacterDataHandler(parser.get(), characters);
    XML_SetStartDoctypeDeclHandler(parser.get(), startDoctype);
    XML_SetEntityDeclHandler(parser.get(), entityDeclaration);

    // expat takes lengths as int; a table of contents is capped far below that before it gets here.
    if (xml.size() > static_cast<std::size_t>(INT32_MAX)) {
        return TocFailure{"the table of contents is too large"};
    }
    // Parses the whole text in one call, marked as the final piece.
    const XML_Status status = XML_Parse(parser.get(), xml.data(), static_cast<int>(xml.size()), XML_TRUE);
    // A stop made by fail also makes XML_Parse return an error, so the recorded reason is checked
    // first and is the one reported.
    if (parse.failure) {
        return TocFailure{*parse.failure};
    }
    if (status != XML_STATUS_OK) {
        return TocFailure{"the table of contents is not well-formed XML"};
    }
    // An empty <xar/> parses cleanly but has no toc element.
    if (!parse.sawToc) {
        return TocFailure{"the table of contents has no toc element"};
    }
    return std::move(parse.toc);
}

} // namespace kelvane::pkgutil
