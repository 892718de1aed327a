#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kelvane::launchctl {

// Owns one open file descriptor and closes it when it goes.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor();

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Writes all of `bytes`, retrying short writes; false on error.
bool writeAll(int fd, std::string_view bytes);

// Replaces `path` with `bytes` so that readers see the old or the new contents, never a mix.
bool replaceFile(const std::string& path, std::string_view bytes);

// The contents of a regular file of at most 4 MiB, or nothing.
std::optional<std::string> readSmallFile(const std::string& path);

// The same, and nothing too when group or others may write the file: launchd loads no definition that
// someone else could have changed.
std::optional<std::string> readProtectedFile(const std::string& path);

} // namespace kelvane::launchctl
