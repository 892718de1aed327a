#pragma once

#include <QByteArray>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvane::testing {

// Lays out a binary property list ("bplist00") object by object, so that tests can build what no ordinary
// writer produces: objects shared by many references, references that form a cycle, nesting a hundred
// thousand levels deep, dictionary keys holding U+0000. Objects are numbered in the order they are added.
class BinaryPlistWriter {
public:
    using Ref = std::uint64_t;

    Ref string(std::string_view ascii);
    Ref utf16String(std::u16string_view text);
    Ref integer(std::uint64_t value);
    Ref boolean(bool value);
    // Items may name objects added later (see next()), which is how cycles are made.
    Ref array(std::vector<Ref> items);
    Ref dictionary(std::vector<std::pair<Ref, Ref>> entries);
    // A dictionary of ASCII keys.
    Ref dictionary(const std::vector<std::pair<std::string_view, Ref>>& entries);
    Ref stringArray(const std::vector<std::string_view>& items);

    // The number the next object will get.
    Ref next() const { return objects_.size(); }

    // The file with `root` at its top. Offsets and references take the fewest bytes of 1, 2, 4 or 8 that
    // hold them.
    QByteArray bytes(Ref root) const;

private:
    struct Object {
        QByteArray encoded; // marker, length and contents: all but the references
        std::vector<Ref> references;
    };

    Ref add(Object object);

    std::vector<Object> objects_;
};

} // namespace kelvane::testing
