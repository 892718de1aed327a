#pragma once

#include <QByteArray>
#include <QString>
#include <filesystem>
#include <optional>
#include <system_error>

namespace kelvane {

// Small file-system steps shared by every layer. The throwing ones throw PlatformError carrying the
// system's own description of the failure.

// The path in the file system's own encoding.
std::filesystem::path toPath(const QString& path);

// The system's sentence for `error`, as the user's locale words it.
QString describe(const std::error_code& error);

// Creates `path` and any missing parents; an existing folder is fine.
void createFolder(const QString& path);

// True when anything, even a dangling symbolic link, is at `path`.
bool entryExists(const QString& path);

// The whole file at `path`, or nothing when it cannot be read or is larger than any definition or
// configuration the companion writes (16 MiB): a stray huge file is never read into memory.
std::optional<QByteArray> readSmallFile(const QString& path);

} // namespace kelvane
