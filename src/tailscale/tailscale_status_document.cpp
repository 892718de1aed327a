#include "tailscale/tailscale_status_document.h"

#include <cstring>
#include <simdjson.h>
#include <string_view>

namespace kelvane {

namespace {

using simdjson::ondemand::array;
using simdjson::ondemand::json_type;
using simdjson::ondemand::object;
using simdjson::ondemand::value;

// Tailscale nests about five levels deep. The limit keeps the recursive check of skipped values far from
// the end of the stack, whatever the document.
constexpr std::size_t maximumNesting = 256;

// The nesting of the records the decoder reads: members of the top-level object are at level 1.
constexpr std::size_t topLevel = 1;
constexpr std::size_t recordLevel = 2;
constexpr std::size_t userProfileLevel = 3;

QString toQString(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Finds the backslashes of the text in order, for a walk that visits it from front to back. A string
// without one needs no unescaping to be checked: its UTF-8, its control characters and its closing quote
// were checked when the parser indexed the text. Searching only from the point where the last search is
// passed keeps the total work to one scan of the text.
class Backslashes {
public:
    explicit Backslashes(std::string_view text) : end_(text.data() + text.size()) {}

    // Whether a backslash lies in [from, to).
    bool between(const char* from, const char* to) {
        if (next_ == nullptr || next_ < from) {
            const void* found = std::memchr(from, '\\', std::size_t(end_ - from));
            next_ = found != nullptr ? static_cast<const char*>(found) : end_;
        }
        return next_ < to;
    }

private:
    const char* end_;
    const char* next_ = nullptr;
};

// Checks values the decoder does not keep: the document must be JSON as a whole, down to its last byte.
class SkippedValues {
public:
    explicit SkippedValues(std::string_view text) : backslashes_(text) {}

    // Whether `element`, found `level` containers deep, is valid JSON. Numbers must fit a double (as
    // Tailscale's own output always does); keys and strings must be properly escaped.
    bool valid(value element, std::size_t level) {
        json_type type;
        if (element.type().get(type)) {
            return false;
        }
        switch (type) {
        case json_type::object:
            return level < maximumNesting && validMembers(element, level + 1);
        case json_type::array:
            return level < maximumNesting && validElements(element, level + 1);
        case json_type::string: {
            // The token runs from the opening quote to the next structural character: the whole string.
            // Either way the string is consumed: the parser steps over an unconsumed value without
            // looking at what follows it.
            std::string_view text = element.raw_json_token();
            if (backslashes_.between(text.data(), text.data() + text.size())) {
                return !element.get_string().get(text);
            }
            simdjson::ondemand::raw_json_string unescaped;
            return !element.get_raw_json_string().get(unescaped);
        }
        case json_type::number: {
            double number = 0;
            return !element.get_double().get(number);
        }
        case json_type::boolean: {
            bool truth = false;
            return !element.get_bool().get(truth);
        }
        case json_type::null: {
            bool null = false;
            return !element.is_null().get(null) && null;
        }
        }
        return false;
    }

private:
    bool validMembers(value element, std::size_t level) {
        object members;
        if (element.get_object().get(members)) {
            return false;
        }
        for (auto result : members) {
            simdjson::ondemand::field member;
            if (std::move(result).get(member)) {
                return false;
            }
            // Nothing but the colon and white space lies between the key and its value.
            value memberValue = member.value();
            std::string_view key;
            if ((backslashes_.between(member.key().raw(), memberValue.raw_json_token().data()) &&
                 member.unescaped_key().get(key)) ||
                !valid(memberValue, level)) {
                return false;
            }
        }
        return true;
    }

    bool validElements(value element, std::size_t level) {
        array elements;
        if (element.get_array().get(elements)) {
            return false;
        }
        for (auto result : elements) {
            value item;
            if (std::move(result).get(item) || !valid(item, level)) {
                return false;
            }
        }
        return true;
    }

    Backslashes backslashes_;
};

// JSON null counts as a missing member, so a later null also clears an earlier value of the same key.
bool isNull(value& member, json_type type) {
    bool null = false;
    return type == json_type::null && !member.is_null().get(null) && null;
}

bool readText(value member, std::optional<QString>& field) {
    json_type type;
    if (member.type().get(type)) {
        return false;
    }
    if (isNull(member, type)) {
        field.reset();
        return true;
    }
    std::string_view text;
    if (type != json_type::string || member.get_string().get(text)) {
        return false;
    }
    field = toQString(text);
    return true;
}

// The exact value of a JSON number when it is a whole number that fits 64 unsigned bits, in any of the
// spellings JSON allows (12, 12.0, 1.2e1). Only reached when the plain-integer fast path refused it.
std::optional<std::uint64_t> wholeNumber(std::string_view token) {
    while (!token.empty() &&
           (token.back() == ' ' || token.back() == '\t' || token.back() == '\n' || token.back() == '\r')) {
        token.remove_suffix(1);
    }
    const auto isDigit = [&](std::size_t at) {
        return at < token.size() && token[at] >= '0' && token[at] <= '9';
    };
    std::size_t at = 0;
    const bool negative = at < token.size() && token[at] == '-';
    at += negative ? 1 : 0;
    if (!isDigit(at)) {
        return std::nullopt;
    }
    // The significant digits are the integer part and the fraction without the point.
    const std::size_t integerStart = at;
    if (token[at] == '0') {
        ++at;
    } else {
        while (isDigit(at)) {
            ++at;
        }
    }
    std::string digits(token.substr(integerStart, at - integerStart));
    std::int64_t scale = 0;
    if (at < token.size() && token[at] == '.') {
        ++at;
        if (!isDigit(at)) {
            return std::nullopt;
        }
        while (isDigit(at)) {
            digits.push_back(token[at++]);
            --scale;
        }
    }
    if (at < token.size() && (token[at] == 'e' || token[at] == 'E')) {
        ++at;
        const bool negativeExponent = at < token.size() && token[at] == '-';
        at += (at < token.size() && (token[at] == '-' || token[at] == '+')) ? 1 : 0;
        if (!isDigit(at)) {
            return std::nullopt;
        }
        std::int64_t exponent = 0;
        while (isDigit(at)) {
            // Far beyond any length a document can have; keeps the sum from overflowing.
            exponent = std::min<std::int64_t>(exponent * 10 + (token[at++] - '0'), std::int64_t(1) << 40);
        }
        scale += negativeExponent ? -exponent : exponent;
    }
    if (at != token.size()) {
        return std::nullopt;
    }
    const std::size_t firstSignificant = digits.find_first_not_of('0');
    if (firstSignificant == std::string::npos) {
        return 0; // zero, including -0 and 0.000e5
    }
    if (negative) {
        return std::nullopt;
    }
    digits.erase(0, firstSignificant);
    while (scale < 0 && digits.back() == '0') {
        digits.pop_back();
        ++scale;
    }
    if (scale < 0 || std::int64_t(digits.size()) + scale > 20) {
        return std::nullopt;
    }
    std::uint64_t result = 0;
    for (const char digit : digits) {
        if (__builtin_mul_overflow(result, 10u, &result) ||
            __builtin_add_overflow(result, unsigned(digit - '0'), &result)) {
            return std::nullopt;
        }
    }
    for (std::int64_t i = 0; i < scale; ++i) {
        if (__builtin_mul_overflow(result, 10u, &result)) {
            return std::nullopt;
        }
    }
    return result;
}

bool readUserID(value member, std::optional<std::uint64_t>& field) {
    json_type type;
    if (member.type().get(type)) {
        return false;
    }
    if (isNull(member, type)) {
        field.reset();
        return true;
    }
    if (type != json_type::number) {
        return false;
    }
    std::uint64_t number = 0;
    if (!member.get_uint64().get(number)) {
        field = number;
        return true;
    }
    field = wholeNumber(member.raw_json_token());
    // Consumed as well, so that the parser checks what follows it; every whole number up to 2^64 fits.
    double consumed = 0;
    return field.has_value() && !member.get_double().get(consumed);
}

// Opens `member` as a record: false for a value of another type, true with `present` false for null.
bool openRecord(value& member, object& record, bool& present) {
    json_type type;
    if (member.type().get(type)) {
        return false;
    }
    if (isNull(member, type)) {
        present = false;
        return true;
    }
    present = true;
    return type == json_type::object && !member.get_object().get(record);
}

// Visits every member of `record`, handing each to `read` with its unescaped key.
template <typename Read> bool forEachMember(object& record, Read&& read) {
    for (auto result : record) {
        simdjson::ondemand::field member;
        std::string_view key;
        if (std::move(result).get(member) || member.unescaped_key().get(key) || !read(key, member.value())) {
            return false;
        }
    }
    return true;
}

// A record that may be missing or null; `fill` reads the members of a present one into a fresh value,
// and nothing is kept when it fails.
template <typename Record, typename Fill>
bool readOptionalRecord(value member, std::optional<Record>& field, Fill&& fill) {
    object record;
    bool present = false;
    if (!openRecord(member, record, present)) {
        return false;
    }
    if (!present) {
        field.reset();
        return true;
    }
    Record decoded;
    if (!fill(record, decoded)) {
        return false;
    }
    field = std::move(decoded);
    return true;
}

bool readSelf(value member, std::optional<TailscaleSelfNode>& field, SkippedValues& skipped) {
    return readOptionalRecord(member, field, [&](object& record, TailscaleSelfNode& node) {
        return forEachMember(record, [&](std::string_view key, value memberValue) {
            if (key == "DNSName") {
                return readText(memberValue, node.dnsName);
            }
            if (key == "UserID") {
                return readUserID(memberValue, node.userID);
            }
            return skipped.valid(memberValue, recordLevel);
        });
    });
}

bool readTailnet(value member, std::optional<TailscaleTailnet>& field, SkippedValues& skipped) {
    return readOptionalRecord(member, field, [&](object& record, TailscaleTailnet& tailnet) {
        return forEachMember(record, [&](std::string_view key, value memberValue) {
            return key == "Name" ? readText(memberValue, tailnet.name)
                                 : skipped.valid(memberValue, recordLevel);
        });
    });
}

bool readUsers(value member, std::optional<std::map<QString, TailscaleUser>>& field, SkippedValues& skipped) {
    return readOptionalRecord(member, field, [&](object& record, std::map<QString, TailscaleUser>& users) {
        return forEachMember(record, [&](std::string_view userKey, value userValue) {
            object profile;
            bool profilePresent = false;
            // Unlike the map itself, an entry must be a profile: null is a wrong type here.
            if (!openRecord(userValue, profile, profilePresent) || !profilePresent) {
                return false;
            }
            TailscaleUser user;
            if (!forEachMember(profile, [&](std::string_view key, value memberValue) {
                    return key == "LoginName" ? readText(memberValue, user.loginName)
                                              : skipped.valid(memberValue, userProfileLevel);
                })) {
                return false;
            }
            users.insert_or_assign(toQString(userKey), std::move(user));
            return true;
        });
    });
}

// Documents up to this size reuse one parser per thread, which spares a large allocation at every refresh
// on a big tailnet; a larger one gets a parser of its own, so a freak document does not pin its memory.
constexpr std::size_t reusableParserCapacity = 16 * 1024 * 1024;

simdjson::ondemand::parser& reusableParser() {
    thread_local simdjson::ondemand::parser parser;
    return parser;
}

std::optional<TailscaleStatusDocument> decodeWith(simdjson::ondemand::parser& parser,
                                                  simdjson::padded_string_view json) {
    simdjson::ondemand::document document;
    object root;
    if (parser.iterate(json).get(document) || document.get_object().get(root)) {
        return std::nullopt;
    }
    TailscaleStatusDocument status;
    SkippedValues skipped(std::string_view(json.data(), json.size()));
    const bool ok = forEachMember(root, [&](std::string_view key, value member) {
        if (key == "BackendState") {
            return readText(member, status.backendState);
        }
        if (key == "AuthURL") {
            return readText(member, status.authURL);
        }
        if (key == "Self") {
            return readSelf(member, status.selfNode, skipped);
        }
        if (key == "CurrentTailnet") {
            return readTailnet(member, status.currentTailnet, skipped);
        }
        if (key == "User") {
            return readUsers(member, status.users, skipped);
        }
        return skipped.valid(member, topLevel);
    });
    // Text after the object means the output was not one JSON value.
    const char* trailing = nullptr;
    if (!ok || !document.current_location().get(trailing)) {
        return std::nullopt;
    }
    return status;
}

std::optional<TailscaleStatusDocument> decodePadded(simdjson::padded_string_view json) {
    if (json.size() <= reusableParserCapacity) {
        return decodeWith(reusableParser(), json);
    }
    simdjson::ondemand::parser parser;
    return decodeWith(parser, json);
}

} // namespace

std::size_t parserPadding() {
    return simdjson::SIMDJSON_PADDING;
}

void reserveParserPadding(QByteArray& json) {
    json.reserve(json.size() + qsizetype(parserPadding()));
}

std::optional<TailscaleStatusDocument> decodeStatusDocument(const QByteArray& json) {
    // data_ptr() has no const overload in Qt 6.4; it is only read here.
    if (const_cast<QByteArray&>(json).data_ptr().freeSpaceAtEnd() >= qsizetype(parserPadding())) {
        return decodePadded(simdjson::padded_string_view(json.constData(), std::size_t(json.size()),
                                                         std::size_t(json.size()) + parserPadding()));
    }
    const simdjson::padded_string copy(json.constData(), std::size_t(json.size()));
    return decodePadded(copy);
}

} // namespace kelvane
