/*
 * Parses and prints launchctl targets of the form gui/<uid> and gui/<uid>/<label>, accepting only
 * the caller's own uid.
 */
#include "targets.h"

#include <charconv>
#include <unistd.h>

namespace kelvane::launchctl {

namespace {

constexpr std::string_view guiPrefix = "gui/";

std::optional<uid_t> ownUid(std::string_view digits) {
    uid_t uid = 0;
    const char* end = digits.data() + digits.size();
    const auto [rest, error] = std::from_chars(digits.data(), end, uid);
    // from_chars must consume every character. "501x", "+501" and an empty string are refused, as
    // is a number that overflows uid_t or another user's uid.
    if (digits.empty() || error != std::errc() || rest != end || uid != ::getuid()) {
        return std::nullopt;
    }
    return uid;
}

} // namespace

std::string ServiceTarget::text() const {
    return std::string(guiPrefix) + std::to_string(uid) + "/" + label;
}

std::optional<uid_t> parseDomainTarget(std::string_view text) {
    if (!text.starts_with(guiPrefix)) {
        return std::nullopt;
    }
    return ownUid(text.substr(guiPrefix.size()));
}

std::optional<ServiceTarget> parseServiceTarget(std::string_view text) {
    if (!text.starts_with(guiPrefix)) {
        return std::nullopt;
    }
    text.remove_prefix(guiPrefix.size());
    const std::size_t slash = text.find('/');
    // A label is required after the slash, so "gui/501/" and "gui/501" are refused. Later slashes
    // stay in the label: "gui/501/a/b" gives label "a/b".
    if (slash == std::string_view::npos || slash + 1 == text.size()) {
        return std::nullopt;
    }
    const std::optional<uid_t> uid = ownUid(text.substr(0, slash));
    if (!uid) {
        return std::nullopt;
    }
    return ServiceTarget{.uid = *uid, .label = std::string(text.substr(slash + 1))};
}

} // namespace kelvane::launchctl
