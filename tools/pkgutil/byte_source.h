#pragma once

#include "posix/file_descriptor.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace kelvane::pkgutil {

using Bytes = std::vector<unsigned char>;

// Random access to a package's bytes, so that only the parts the check needs are ever read: an installer
// is tens of megabytes, its table of contents and signature a few kilobytes.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t size() const = 0;
    // Exactly `length` bytes from `offset`, or nothing when they are not all there.
    virtual std::optional<Bytes> read(std::uint64_t offset, std::uint64_t length) const = 0;
};

// Bytes already in memory (tests, fuzzing); they must outlive the source.
class MemoryBytes final : public ByteSource {
public:
    explicit MemoryBytes(std::span<const unsigned char> bytes) : bytes_(bytes) {}
    std::uint64_t size() const override { return bytes_.size(); }
    std::optional<Bytes> read(std::uint64_t offset, std::uint64_t length) const override;

private:
    std::span<const unsigned char> bytes_;
};

// A regular file, read with pread; its size is taken once when it is opened.
class FileBytes final : public ByteSource {
public:
    // Refuses anything but a regular file, without blocking on a FIFO. `failure` receives the reason.
    static std::optional<FileBytes> open(const std::string& path, std::string& failure);

    std::uint64_t size() const override { return size_; }
    std::optional<Bytes> read(std::uint64_t offset, std::uint64_t length) const override;

private:
    FileBytes(FileDescriptor descriptor, std::uint64_t size)
        : descriptor_(std::move(descriptor)), size_(size) {}
    FileDescriptor descriptor_;
    std::uint64_t size_;
};

} // namespace kelvane::pkgutil
