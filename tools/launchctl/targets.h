#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace kelvane::launchctl {

// "gui/<uid>/<label>".
struct ServiceTarget {
    uid_t uid = 0;
    std::string label;

    std::string text() const;
};

// Only the caller's own gui domain is served; anything else is an unrecognised target.
std::optional<uid_t> parseDomainTarget(std::string_view text);
std::optional<ServiceTarget> parseServiceTarget(std::string_view text);

} // namespace kelvane::launchctl
