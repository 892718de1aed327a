/*
 * Provides the two byte sources the signature check reads from: MemoryBytes copies out of a
 * caller-owned span, and FileBytes reads an already opened regular file with pread. Both refuse
 * any range that does not lie wholly within their size, so a read yields exactly the bytes asked
 * for or nothing.
 */
#include "byte_source.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace kelvane::pkgutil {

namespace {

// Subtracts instead of adding, so offset plus length cannot wrap. With size 100, offset 90 and
// length 20, the test 20 <= 10 fails and the range is refused.
bool liesWithin(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
    return offset <= size && length <= size - offset;
}

} // namespace

std::optional<Bytes> MemoryBytes::read(std::uint64_t offset, std::uint64_t length) const {
    if (!liesWithin(offset, length, bytes_.size())) {
        return std::nullopt;
    }
    const auto first = bytes_.begin() + static_cast<std::ptrdiff_t>(offset);
    return Bytes(first, first + static_cast<std::ptrdiff_t>(length));
}

std::optional<FileBytes> FileBytes::open(const std::string& path, std::string& failure) {
    // O_NONBLOCK keeps the open from waiting for a writer on a FIFO; the regular-file test below
    // then refuses it.
    FileDescriptor descriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!descriptor.valid()) {
        failure = std::strerror(errno);
        return std::nullopt;
    }
    struct stat status {};
    if (::fstat(descriptor.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        failure = "not a regular file";
        return std::nullopt;
    }
    return FileBytes(std::move(descriptor), static_cast<std::uint64_t>(status.st_size));
}

std::optional<Bytes> FileBytes::read(std::uint64_t offset, std::uint64_t length) const {
    if (!liesWithin(offset, length, size_)) {
        return std::nullopt;
    }
    Bytes bytes(static_cast<std::size_t>(length));
    std::size_t done = 0;
    // Loops because pread may return fewer bytes than asked; each pass continues at offset plus
    // done. An interrupted call is retried, and a return of zero ends the read with nothing.
    while (done < bytes.size()) {
        const ssize_t count = ::pread(descriptor_.get(), bytes.data() + done, bytes.size() - done,
                                      static_cast<off_t>(offset + done));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return std::nullopt; // the file shrank or could not be read
        }
        done += static_cast<std::size_t>(count);
    }
    return bytes;
}

} // namespace kelvane::pkgutil
