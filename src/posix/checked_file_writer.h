#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace kelvane {

// Why a file could not be written: the file meant and the platform's error number.
struct FileWriteFailure {
    std::string path;
    int error = 0;

    // The platform's own description of `error`, for example "No space left on device".
    std::string reason() const;
    // The file and the reason, for example "/a/b.plist: No space left on device".
    std::string describe() const;
};

struct FileWriteOptions {
    // Exactly these permission bits, whatever the umask.
    mode_t permissions = 0600;
    // Called with the temporary's path once it holds every byte, flushed, before it is renamed into place.
    // Whatever it throws removes the temporary and is passed on.
    std::function<void(const std::string& temporary)> beforeReplacing;
};

// Replaces the file at `path` with `bytes`, whole or not at all. The bytes go to a temporary created
// exclusively, owner-only, in the same folder; every write is checked (a full disk, a file size limit and
// short writes all count), the temporary is flushed to the disk, renamed over `path`, and the folder is
// flushed so that the rename survives a power loss. On any failure before the rename the temporary is
// removed and whatever was at `path` is untouched. Nothing when the file was written.
[[nodiscard]] std::optional<FileWriteFailure>
writeFileAtomically(const std::string& path, std::string_view bytes, const FileWriteOptions& options = {});

// The name every temporary for `path` starts with, in the same folder: a writer that was killed leaves
// nothing else behind.
std::string temporaryPrefixFor(const std::string& path);

} // namespace kelvane
