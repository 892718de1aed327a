#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <utility>

namespace kelvane {

// The last few answers a widget gave for a width. While a window settles, its layouts ask each text the
// same few widths over and over, and each answer means laying the text out anew.
template <typename Value, std::size_t capacity = 4> class AnswersByWidth {
public:
    const Value* find(int width) const {
        for (const auto& entry : entries_) {
            if (entry && entry->first == width) {
                return &entry->second;
            }
        }
        return nullptr;
    }

    const Value& remember(int width, Value value) {
        auto& entry = entries_[next_];
        next_ = (next_ + 1) % capacity;
        entry.emplace(width, std::move(value));
        return entry->second;
    }

    void clear() {
        entries_.fill(std::nullopt);
        next_ = 0;
    }

private:
    std::array<std::optional<std::pair<int, Value>>, capacity> entries_{};
    std::size_t next_ = 0;
};

} // namespace kelvane
