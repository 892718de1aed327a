/*
 * Reads and writes the small files launchctl keeps. Both readers share one routine: it opens
 * without blocking, accepts only regular files up to 4 MiB, optionally rejects files writable by
 * group or others, and reads to end of file. Any failure gives an empty optional. Writes go
 * through writeAll's retry loop or an atomic replace with mode 0600.
 */
#include "files.h"

#include "posix/checked_file_writer.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvane::launchctl {

namespace {

// 4 × 1024 × 1024 = 4194304 bytes.
constexpr off_t maximumSmallFileSize = 4 * 1024 * 1024;

std::optional<std::string> readRegularFile(const std::string& path, bool writableOnlyByOwner) {
    // Non-blocking, so that a FIFO given as a path cannot stall the command.
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    // The checks use fstat on the open descriptor, so they apply to the file actually read.
    if (!file.valid() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_size > maximumSmallFileSize ||
        (writableOnlyByOwner && (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)) {
        return std::nullopt;
    }
    std::string contents;
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return std::nullopt;
        }
        if (count == 0) {
            break;
        }
        contents.append(buffer, static_cast<std::size_t>(count));
        // The file can grow after fstat, so the limit is checked again while reading.
        if (contents.size() > static_cast<std::size_t>(maximumSmallFileSize)) {
            return std::nullopt;
        }
    }
    return contents;
}

} // namespace

// A write may take only part of the bytes; the loop drops what was written and retries on EINTR.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

bool replaceFile(const std::string& path, std::string_view bytes) {
    // The result is negated: replaceFile is true exactly when writeFileAtomically's result tests
    // false.
    return !writeFileAtomically(path, bytes, {.permissions = 0600, .beforeReplacing = {}});
}

std::optional<std::string> readSmallFile(const std::string& path) {
    return readRegularFile(path, false);
}

// Rejects a file that group or others could write, even if it is otherwise readable.
std::optional<std::string> readProtectedFile(const std::string& path) {
    return readRegularFile(path, true);
}

} // namespace kelvane::launchctl
