#include "service/bounded_json.h"

#include <algorithm>
#include <string>
#include <vector>

namespace kelvane {

namespace {

using nlohmann::json;

// nlohmann's number overflow ("1e400"): reported after the whole number was read.
constexpr int numberOverflowError = 406;

bool isContinuationByte(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

JsonDamage damageAt(const QByteArray& bytes, std::size_t offset) {
    JsonDamage damage;
    const auto end = std::min<std::size_t>(offset, std::size_t(bytes.size()));
    for (std::size_t at = 0; at < end; ++at) {
        if (bytes[qsizetype(at)] == '\n') {
            ++damage.line;
            damage.column = 1;
        } else if (!isContinuationByte(bytes[qsizetype(at)])) {
            ++damage.column;
        }
    }
    return damage;
}

// Builds the value like nlohmann's own parser does, but refuses to open a container beyond the depth
// limit, which stops the parse right there.
class BoundedBuilder {
public:
    explicit BoundedBuilder(json& root) : root_(root) {}

    bool null() { return add(nullptr); }
    bool boolean(bool value) { return add(value); }
    bool number_integer(json::number_integer_t value) { return add(value); }
    bool number_unsigned(json::number_unsigned_t value) { return add(value); }
    bool number_float(json::number_float_t value, const json::string_t&) { return add(value); }
    bool string(json::string_t& value) { return add(std::move(value)); }
    bool binary(json::binary_t& value) { return add(json::binary(std::move(value))); }

    bool start_object(std::size_t) { return open(json::value_t::object); }
    bool key(json::string_t& name) {
        // A later duplicate replaces an earlier one, as in nlohmann's own parser.
        member_ = &(*open_.back())[std::move(name)];
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(json::value_t::array); }
    bool end_array() { return close(); }

    bool parse_error(std::size_t position, const std::string& lastToken, const json::exception& error) {
        // `position` counts the bytes read, so the last one read is where the text went wrong; an
        // overflowing number is named by its first byte instead.
        std::size_t offset = position > 0 ? position - 1 : 0;
        if (error.id == numberOverflowError && lastToken.size() <= position) {
            offset = position - lastToken.size();
        }
        failedAt_ = offset;
        return false;
    }

    bool tooDeep() const { return tooDeep_; }
    std::size_t failedAt() const { return failedAt_; }

private:
    bool add(json&& value) {
        place(std::move(value));
        return true;
    }

    json* place(json&& value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        json& container = *open_.back();
        if (container.is_array()) {
            container.push_back(std::move(value));
            return &container.back();
        }
        *member_ = std::move(value);
        return member_;
    }

    bool open(json::value_t type) {
        if (open_.size() == maximumJsonDepth) {
            tooDeep_ = true;
            return false;
        }
        open_.push_back(place(json(type)));
        return true;
    }

    bool close() {
        open_.pop_back();
        return true;
    }

    json& root_;
    std::vector<json*> open_;
    json* member_ = nullptr;
    bool tooDeep_ = false;
    std::size_t failedAt_ = 0;
};

} // namespace

std::variant<nlohmann::json, JsonDamage> parseBoundedJson(const QByteArray& bytes) {
    json value;
    BoundedBuilder builder(value);
    if (json::sax_parse(bytes.cbegin(), bytes.cend(), &builder)) {
        return value;
    }
    if (builder.tooDeep()) {
        return JsonDamage{.kind = JsonDamage::Kind::TooDeep};
    }
    return damageAt(bytes, builder.failedAt());
}

} // namespace kelvane
