#include "posix/checked_file_writer.h"

#include "posix/file_descriptor.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvane {

namespace {

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// 0, or the error of the first write that failed. A write that takes nothing is an error too: retrying it
// would never end.
int writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0) {
            return errno;
        }
        if (written == 0) {
            return EIO;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

// On macOS fsync() leaves the bytes in the drive's cache; F_FULLFSYNC (fcntl(2)) asks the drive to write
// them. File systems that do not offer it still get the plain fsync.
int flushToDisk(int fd) {
#ifdef F_FULLFSYNC
    if (::fcntl(fd, F_FULLFSYNC) == 0) {
        return 0;
    }
#endif
    return ::fsync(fd) == 0 ? 0 : errno;
}

int flushFolder(const std::string& folder) {
    const FileDescriptor descriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!descriptor.valid()) {
        return errno;
    }
    const int error = flushToDisk(descriptor.get());
    // Some file systems cannot flush a folder at all; the rename is as durable there as it gets.
    return error == EINVAL || error == ENOTSUP ? 0 : error;
}

// Removes the temporary unless it was renamed into place.
class TemporaryFile {
public:
    explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (!path_.empty()) {
            ::unlink(path_.c_str());
        }
    }

    const std::string& path() const { return path_; }
    void placed() { path_.clear(); }

private:
    std::string path_;
};

} // namespace

std::string FileWriteFailure::reason() const {
    return std::strerror(error);
}

std::string FileWriteFailure::describe() const {
    return path + ": " + reason();
}

std::string temporaryPrefixFor(const std::string& path) {
    std::string prefix = ".";
    prefix += nameOf(path);
    prefix += ".kelvane-write-";
    return prefix;
}

std::optional<FileWriteFailure> writeFileAtomically(const std::string& path, std::string_view bytes,
                                                    const FileWriteOptions& options) {
    const auto failure = [&path](int error) { return FileWriteFailure{.path = path, .error = error}; };
    const std::string folder = folderOf(path);
    std::string name = folder + "/" + temporaryPrefixFor(path) + "XXXXXX";
    // Created exclusively and owner read/write only from the first moment, so nobody else ever sees the
    // bytes, not even a secret meant for the owner alone.
    FileDescriptor file(::mkostemp(name.data(), O_CLOEXEC));
    if (!file.valid()) {
        return failure(errno);
    }
    TemporaryFile temporary(std::move(name));

    if (::fchmod(file.get(), options.permissions) != 0) {
        return failure(errno);
    }
    if (const int error = writeAll(file.get(), bytes)) {
        return failure(error);
    }
    if (const int error = flushToDisk(file.get())) {
        return failure(error);
    }
    if (options.beforeReplacing) {
        options.beforeReplacing(temporary.path());
    }
    if (const int error = file.close()) {
        return failure(error);
    }
    if (::rename(temporary.path().c_str(), path.c_str()) != 0) {
        return failure(errno);
    }
    temporary.placed();
    if (const int error = flushFolder(folder)) {
        return failure(error);
    }
    return std::nullopt;
}

} // namespace kelvane
