/*
 * Unpacks a tar archive from a file or from memory in two passes, each through a ReaderSource that
 * opens it afresh. The first pass reads only headers, counting entries and summing declared sizes
 * against the limits and the free disk space. The second pass writes each entry through
 * libarchive's disk writer. Before each write the entry's path is rebuilt below the canonical
 * destination, links are checked as written, and file data is held to its declared size. Once
 * everything is on disk, every symbolic link is followed against the real tree, and any problem
 * throws UpdateError.
 */
#include "update-installer/archive_unpacker.h"

#include "updates/update_error.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace kelvane {

namespace {

// Each handle is freed with its matching libarchive call when its unique_ptr goes out of scope,
// including when an UpdateError unwinds the stack.
struct ArchiveFree {
    void operator()(archive* reader) const { archive_read_free(reader); }
};
struct DiskFree {
    void operator()(archive* writer) const { archive_write_free(writer); }
};
using ArchiveReader = std::unique_ptr<archive, ArchiveFree>;
using DiskWriter = std::unique_ptr<archive, DiskFree>;
// Opens the archive afresh: it is read once for its declared sizes and once to unpack it.
using ReaderSource = std::function<ArchiveReader()>;

// libarchive may have no error text, so a translated fallback keeps the message from being empty.
QString errorOf(archive* handle) {
    const char* text = archive_error_string(handle);
    return text ? QString::fromUtf8(text) : QCoreApplication::translate("ArchiveUnpacker", "unknown error");
}

[[noreturn]] void damaged(archive* handle) {
    throw UpdateError(QCoreApplication::translate("ArchiveUnpacker", "The update archive is damaged: %1")
                          .arg(errorOf(handle)));
}

[[noreturn]] void linkOutside(const QString& path) {
    throw UpdateError(
        QCoreApplication::translate("ArchiveUnpacker",
                                    "The update archive holds a link that points outside its folder (%1).")
            .arg(path));
}

[[noreturn]] void tooLarge() {
    throw UpdateError(
        QCoreApplication::translate("ArchiveUnpacker", "The update archive is too large when unpacked."));
}

// The entry's path below the destination, without "." parts; absent when it is absolute or uses "..".
std::optional<QStringList> relativeParts(const QString& path) {
    // For example, "a/./b//c" gives [a, b, c] and "./" gives an empty list, which unpack skips;
    // "a/../a" is refused even though it ends inside.
    if (path.isEmpty() || path.startsWith(QLatin1Char('/'))) {
        return std::nullopt;
    }
    QStringList parts;
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("..")) {
            return std::nullopt;
        }
        if (part != QLatin1String(".")) {
            parts.append(part);
        }
    }
    return parts;
}

// Whether a link at linkParts pointing to target stays inside the destination, read as written.
bool targetStaysInside(const QStringList& linkParts, const QString& target) {
    if (target.isEmpty() || target.startsWith(QLatin1Char('/'))) {
        return false;
    }
    // The link's own name is dropped so its target resolves from its folder. Link a/b/l to ../../c
    // starts at [a, b], climbs to [], appends c and passes, while ../../../c fails at its third
    // "..".
    QStringList resolved = linkParts.mid(0, linkParts.size() - 1);
    for (const QString& part : target.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("..")) {
            if (resolved.isEmpty()) {
                return false;
            }
            resolved.removeLast();
        } else if (part != QLatin1String(".")) {
            resolved.append(part);
        }
    }
    return true;
}

// The UTF-8 name is preferred, with the raw name in the local encoding as a fallback; an entry
// with neither gives an empty path, which relativeParts refuses.
QString entryPath(archive_entry* entry) {
    if (const char* utf8 = archive_entry_pathname_utf8(entry)) {
        return QString::fromUtf8(utf8);
    }
    const char* raw = archive_entry_pathname(entry);
    return raw ? QString::fromLocal8Bit(raw) : QString();
}

// Uses lstat, so a link is described itself rather than what it points to.
std::optional<struct stat> linkStatus(const QString& path) {
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) {
        return std::nullopt;
    }
    return status;
}

// Follows `parts` (below root) the way the kernel would, one component at a time, reading every link on
// the way. True only when the path provably stays inside root: a component that does not exist may be
// followed by plain names, but never by "..", since what it would climb out of is not known.
bool resolvesInside(const QString& root, const QStringList& parts) {
    // Bounds how many links are followed, so a loop of links ends in a refusal instead of running
    // forever.
    constexpr int maximumLinkHops = 40;
    std::deque<QString> pending(parts.begin(), parts.end());
    QStringList resolved;
    bool missing = false;
    int hops = 0;
    while (!pending.empty()) {
        const QString part = pending.front();
        pending.pop_front();
        // Empty and "." parts come from targets such as "a//b/." and change nothing.
        if (part.isEmpty() || part == QLatin1String(".")) {
            continue;
        }
        if (part == QLatin1String("..")) {
            // Below a missing name, what ".." would climb out of is unknown, and at the root it
            // would leave it; both refuse.
            if (missing || resolved.isEmpty()) {
                return false;
            }
            resolved.removeLast();
            continue;
        }
        resolved.append(part);
        if (missing) {
            continue;
        }
        const std::optional<struct stat> status =
            linkStatus(root + QLatin1Char('/') + resolved.join(QLatin1Char('/')));
        // ENOENT or ENOTDIR means the name is absent or sits below something that is not a folder,
        // and from then on only plain names are accepted. Any other lstat error refuses.
        if (!status) {
            if (errno != ENOENT && errno != ENOTDIR) {
                return false;
            }
            missing = true;
            continue;
        }
        if (!S_ISLNK(status->st_mode)) {
            // Anything below a file can never be reached; treat it like a missing name.
            missing = !S_ISDIR(status->st_mode) && !pending.empty();
            continue;
        }
        if (++hops > maximumLinkHops) {
            return false;
        }
        const QByteArray linkPath =
            QFile::encodeName(root + QLatin1Char('/') + resolved.join(QLatin1Char('/')));
        char raw[4096] = {};
        // Reads at most 4095 bytes into the zeroed buffer. A failed or empty read, or an absolute
        // target, refuses.
        const ssize_t length = ::readlink(linkPath.constData(), raw, sizeof raw - 1);
        if (length <= 0 || raw[0] == '/') {
            return false;
        }
        // The link's name is swapped for its target's parts, queued ahead of what remained. For
        // example, resolved [a, l] with l pointing to ../b and pending [c] becomes resolved [a]
        // and pending [.., b, c].
        resolved.removeLast();
        const QStringList targetParts = QFile::decodeName(QByteArray(raw, length)).split(QLatin1Char('/'));
        pending.insert(pending.begin(), targetParts.begin(), targetParts.end());
    }
    return true;
}

// Every link in the unpacked tree, including those a hard link copied to another folder, must lead inside.
void checkLinksResolveInside(const QString& root) {
    // Hidden and system entries are included so no link is passed over. Each path is lstat'ed so
    // links are found without being followed, then resolved relative to root by resolvesInside.
    QDirIterator entries(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString path = entries.next();
        const std::optional<struct stat> status = linkStatus(path);
        if (!status || !S_ISLNK(status->st_mode)) {
            continue;
        }
        const QString relative = QDir(root).relativeFilePath(path);
        if (!resolvesInside(root, relative.split(QLatin1Char('/')))) {
            linkOutside(relative);
        }
    }
}

// A hard link is made with link(), which follows links in the target's folders; only a target reached
// through real folders is known to be the file it names.
void checkHardLinkTarget(const QString& root, const QStringList& targetParts, const QString& path) {
    // Every component before the last must be a real folder and the last a regular file or link,
    // all checked with lstat. A missing component also refuses, so a hard link can only name an
    // entry already unpacked.
    QString reached = root;
    for (qsizetype index = 0; index < targetParts.size(); ++index) {
        reached += QLatin1Char('/') + targetParts.at(index);
        const std::optional<struct stat> status = linkStatus(reached);
        const bool last = index == targetParts.size() - 1;
        if (!status || (!last && !S_ISDIR(status->st_mode)) ||
            (last && !S_ISREG(status->st_mode) && !S_ISLNK(status->st_mode))) {
            linkOutside(path);
        }
    }
}

// Totals from the first pass; the second pass uses both as ceilings.
struct DeclaredContents {
    qint64 bytes = 0;
    int entries = 0;
};

// Reads only the headers, so that an archive declaring more than Kelvane accepts, or more than the disk
// holds, is refused before anything is written.
DeclaredContents declaredContents(archive* reader) {
    DeclaredContents declared;
    archive_entry* entry = nullptr;
    for (;;) {
        const int status = archive_read_next_header(reader, &entry);
        if (status == ARCHIVE_EOF) {
            return declared;
        }
        // ARCHIVE_WARN is tolerated; only worse statuses stop the pass.
        if (status < ARCHIVE_WARN) {
            damaged(reader);
        }
        if (++declared.entries > maximumArchiveEntries) {
            throw UpdateError(
                QCoreApplication::translate("ArchiveUnpacker", "The update archive holds too many entries."));
        }
        // An entry without a size adds nothing. The limit check is a subtraction so the running
        // sum cannot overflow.
        if (archive_entry_size_is_set(entry)) {
            const la_int64_t size = archive_entry_size(entry);
            if (size < 0 || size > maximumUnpackedSize - declared.bytes) {
                tooLarge();
            }
            declared.bytes += size;
        }
    }
}

void checkFreeSpace(const QString& destination, qint64 needed) {
    struct statvfs disk {};
    // When statvfs fails, the check is skipped and unpacking goes on.
    if (::statvfs(QFile::encodeName(destination).constData(), &disk) != 0) {
        return;
    }
    // Room for the folders and the file system's own blocks beyond the contents.
    const qint64 margin = qint64(4) * 1024 * 1024;
    // f_bavail counts blocks free to unprivileged users, in units of f_frsize.
    const auto available = static_cast<qint64>(disk.f_bavail) * static_cast<qint64>(disk.f_frsize);
    if (available < needed + margin) {
        throw UpdateError(QCoreApplication::translate("ArchiveUnpacker",
                                                      "There is not enough free disk space for the update "
                                                      "(%1 MB needed).")
                              .arg((needed + margin + 1024 * 1024 - 1) / (1024 * 1024)));
    }
}

[[noreturn]] void notWritten(const QString& path, archive* writer) {
    throw UpdateError(
        QCoreApplication::translate("ArchiveUnpacker", "The update could not be unpacked (%1): %2")
            .arg(path, errorOf(writer)));
}

// Copies the entry's data; it must be exactly as long as its header says and keep within the declared
// total, so that writing stops as soon as an archive holds more than it declared.
void copyData(archive* reader, archive* writer, const QString& path, qint64 declaredSize,
              qint64& unpackedSize, qint64 declaredTotal) {
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    qint64 written = 0;
    for (;;) {
        const int status = archive_read_data_block(reader, &block, &size, &offset);
        if (status == ARCHIVE_EOF) {
            break;
        }
        if (status < ARCHIVE_WARN) {
            damaged(reader);
        }
        // For example, with a declared size of 100, blocks of 64 bytes at offsets 0 and 64 bring
        // the end to 128. The second block is refused before it is written.
        written += static_cast<qint64>(size);
        unpackedSize += static_cast<qint64>(size);
        if (offset < 0 || offset + static_cast<qint64>(size) > declaredSize || unpackedSize > declaredTotal) {
            tooLarge();
        }
        if (archive_write_data_block(writer, block, size, offset) != ARCHIVE_OK) {
            notWritten(path, writer);
        }
    }
    // Less data than declared is refused too, so a file's content is exactly as long as its header
    // says.
    if (written != declaredSize) {
        throw UpdateError(
            QCoreApplication::translate("ArchiveUnpacker", "The update archive is damaged: %1 is incomplete.")
                .arg(path));
    }
}

// Checked after the writer finishes the entry: lstat must find a regular file of the declared size
// at the absolute path.
void checkWrittenSize(const QString& absolute, const QString& path, qint64 declaredSize) {
    const std::optional<struct stat> status = linkStatus(absolute);
    if (!status || !S_ISREG(status->st_mode) || status->st_size != declaredSize) {
        throw UpdateError(
            QCoreApplication::translate("ArchiveUnpacker", "The update could not be unpacked (%1): %2")
                .arg(path, QCoreApplication::translate("ArchiveUnpacker", "the file on disk is incomplete")));
    }
}

void unpack(const ReaderSource& open, const QString& destination) {
    // The canonical path holds no links itself, so every lstat below it starts from real folders.
    // It is empty when the destination does not exist.
    const QString root = QFileInfo(destination).canonicalFilePath();
    if (root.isEmpty()) {
        throw UpdateError(
            QCoreApplication::translate("ArchiveUnpacker", "The folder for the update could not be found."));
    }
    // The first reader is a temporary freed at the end of this statement, before the second pass
    // opens its own.
    const DeclaredContents declared = declaredContents(open().get());
    checkFreeSpace(root, declared.bytes);

    const ArchiveReader reader = open();
    DiskWriter writer(archive_write_disk_new());
    // Refusing to extract through any link that already exists closes the classic link-then-file escape.
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                     ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    qint64 unpackedSize = 0;
    int entries = 0;
    archive_entry* entry = nullptr;
    for (;;) {
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) {
            break;
        }
        if (status < ARCHIVE_WARN) {
            damaged(reader.get());
        }
        // The archive is read a second time; it must still be the one whose sizes were checked.
        if (++entries > declared.entries) {
            tooLarge();
        }
        const QString path = entryPath(entry);
        const std::optional<QStringList> parts = relativeParts(path);
        if (!parts) {
            throw UpdateError(
                QCoreApplication::translate("ArchiveUnpacker",
                                            "The update archive holds an entry outside its folder (%1).")
                    .arg(path));
        }
        // An entry naming the root itself, such as "./", has no parts and is skipped rather than
        // written over the destination.
        if (parts->isEmpty()) {
            continue;
        }
        const QString absolute = root + QLatin1Char('/') + parts->join(QLatin1Char('/'));
        bool regularFile = false;
        // The target is rewritten to the same absolute form given to the entry's own path below.
        // regularFile stays false, so no data is copied for a hard link.
        if (const char* hardlink = archive_entry_hardlink(entry)) {
            const std::optional<QStringList> targetParts = relativeParts(QString::fromUtf8(hardlink));
            if (!targetParts || targetParts->isEmpty()) {
                linkOutside(path);
            }
            checkHardLinkTarget(root, *targetParts, path);
            archive_entry_set_hardlink_utf8(
                entry, (root + QLatin1Char('/') + targetParts->join(QLatin1Char('/'))).toUtf8().constData());
        } else {
            switch (archive_entry_filetype(entry)) {
            case AE_IFREG:
                regularFile = true;
                break;
            case AE_IFDIR:
                break;
            case AE_IFLNK: {
                const char* target = archive_entry_symlink(entry);
                if (!target || !targetStaysInside(*parts, QString::fromUtf8(target))) {
                    linkOutside(path);
                }
                break;
            }
            default:
                throw UpdateError(QCoreApplication::translate("ArchiveUnpacker",
                                                              "The update archive holds a special file (%1).")
                                      .arg(path));
            }
        }
        archive_entry_set_pathname_utf8(entry, absolute.toUtf8().constData());
        // Keeps only the read, write and execute bits, dropping set-user-ID, set-group-ID and
        // sticky bits; 04755 becomes 0755.
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
        // Entries other than regular files are treated as holding no data.
        const qint64 declaredSize = regularFile ? archive_entry_size(entry) : 0;
        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) {
            notWritten(path, writer.get());
        }
        if (regularFile) {
            copyData(reader.get(), writer.get(), path, declaredSize, unpackedSize, declared.bytes);
        }
        if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) {
            notWritten(path, writer.get());
        }
        if (regularFile) {
            checkWrittenSize(absolute, path, declaredSize);
        }
    }
    if (archive_write_close(writer.get()) != ARCHIVE_OK) {
        throw UpdateError(
            QCoreApplication::translate("ArchiveUnpacker", "The update could not be unpacked: %1")
                .arg(errorOf(writer.get())));
    }
    // Runs only once every entry exists, because a hard link can put a link in another folder,
    // where its relative target resolves differently from what targetStaysInside checked.
    checkLinksResolveInside(root);
}

// Accepts tar, plain or compressed with gzip or xz; anything else fails when the first header is
// read.
ArchiveReader tarReader() {
    ArchiveReader reader(archive_read_new());
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_filter_xz(reader.get());
    archive_read_support_format_tar(reader.get());
    return reader;
}

} // namespace

// The lambda captures archivePath by reference; unpack calls it twice before this function
// returns. Each open reads in 64 KiB blocks.
void unpackArchive(const QString& archivePath, const QString& destination) {
    unpack(
        [&] {
            ArchiveReader reader = tarReader();
            if (archive_read_open_filename(reader.get(), QFile::encodeName(archivePath).constData(),
                                           64 * 1024) != ARCHIVE_OK) {
                damaged(reader.get());
            }
            return reader;
        },
        destination);
}

// Both passes read data in place from the QByteArray captured by reference, which lives until
// unpack returns.
void unpackArchiveData(const QByteArray& data, const QString& destination) {
    unpack(
        [&] {
            ArchiveReader reader = tarReader();
            if (archive_read_open_memory(reader.get(), data.constData(), static_cast<size_t>(data.size())) !=
                ARCHIVE_OK) {
                damaged(reader.get());
            }
            return reader;
        },
        destination);
}

} // namespace kelvane
