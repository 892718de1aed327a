#pragma once

#include <cstddef>
#include <string_view>

// Plain C++ without Qt: the launchctl stand-in compiles the same checks, so that the application and the
// stand-in refuse the same files.
namespace kelvane {

// libplist 2.2 trusts its input: a dictionary key holding U+0000 trips an assertion, deep nesting overflows
// the stack, and an object shared by many references is copied once per reference. Bytes go to libplist
// only once they have passed these structural checks; values themselves are left to libplist.

// Nesting of arrays and dictionaries (the outermost container is level 1). Launch agent definitions nest
// two or three levels.
inline constexpr std::size_t maximumPropertyListDepth = 64;
// Objects of the tree libplist would build, each shared object counted once per reference, keys included.
// Real definitions hold a few dozen.
inline constexpr std::size_t maximumPropertyListObjects = 10'000;

enum class PropertyListCheck {
    acceptable,
    malformed,      // not XML, not well-formed XML, or a binary layout that points outside itself
    tooDeep,        // nesting beyond maximumPropertyListDepth
    tooManyObjects, // an expanded tree beyond maximumPropertyListObjects
    referenceCycle, // a binary container that contains itself
    badKey,         // a binary dictionary key that is not a string, or holds U+0000
};

// Binary ("bplist00") or XML, told apart by the first bytes as libplist does.
PropertyListCheck checkPropertyList(std::string_view bytes);

// The binary form: trailer, offset table, object references and lengths within the file, dictionary keys
// that are ASCII or UTF-16 strings without U+0000, and the limits above.
PropertyListCheck checkBinaryPropertyList(std::string_view bytes);

// The XML form: UTF-8 without a byte order mark (libplist 2.2 reads none), well-formed (one root element,
// every element closed, only the predefined entities and character references to characters XML allows, no
// internal DTD subset), and the limits above.
PropertyListCheck checkXmlPropertyList(std::string_view bytes);

} // namespace kelvane
