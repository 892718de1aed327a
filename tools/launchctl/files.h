#pragma once

#include "posix/file_descriptor.h"

#include <optional>
#include <string>
#include <string_view>

namespace kelvane::launchctl {

// Writes all of `bytes`, retrying short writes; false on error.
bool writeAll(int fd, std::string_view bytes);

// Replaces `path` with `bytes`, owner-only, so that readers see the old or the new contents, never a mix,
// and a full disk leaves the old ones.
bool replaceFile(const std::string& path, std::string_view bytes);

// The contents of a regular file of at most 4 MiB, or nothing.
std::optional<std::string> readSmallFile(const std::string& path);

// The same, and nothing too when group or others may write the file: launchd loads no definition that
// someone else could have changed.
std::optional<std::string> readProtectedFile(const std::string& path);

} // namespace kelvane::launchctl
