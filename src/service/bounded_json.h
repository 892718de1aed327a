#pragma once

#include <QByteArray>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <variant>

namespace kelvane {

// Far deeper than anything the application or the agent writes, and shallow enough that every later walk
// over a parsed value (serialising it, comparing it) stays far from the end of the stack. The limit also
// keeps a small damaged file from growing into a huge one when it is pretty-printed back.
inline constexpr std::size_t maximumJsonDepth = 256;

// Where and why a text is not JSON the application can use.
struct JsonDamage {
    enum class Kind {
        Malformed, // not JSON, or a number beyond the range of a double (1e400)
        TooDeep,   // arrays and objects nested more than maximumJsonDepth deep
    };
    Kind kind = Kind::Malformed;
    // The character at which the text stops being usable, counted from 1 as an editor does (characters,
    // not bytes); one past the last character when the text ends too early.
    int line = 1;
    int column = 1;

    friend bool operator==(const JsonDamage&, const JsonDamage&) = default;
};

// Parses `bytes` as exactly one JSON value. The nesting is checked while parsing, so a damaged text
// costs no more memory or stack than its first maximumJsonDepth levels.
std::variant<nlohmann::json, JsonDamage> parseBoundedJson(const QByteArray& bytes);

} // namespace kelvane
