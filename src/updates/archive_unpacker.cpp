/*
 * Unpacks a tar update archive, plain or compressed with gzip or xz and read from a file or from
 * memory, into an existing destination folder, refusing anything that would land or point outside
 * it. Both entry points build the same reader and hand it to unpack. unpack walks the headers in
 * order and checks each entry's path and link target. It then rewrites the path to an absolute one
 * below the canonical root, strips permission bits above 0777 and streams the data through
 * copyData under entry-count and unpacked-size limits. After the writer closes, every symbolic
 * link on disk is resolved once more, and each failure throws UpdateError with a translated
 * sentence.
 */
#include "updates/archive_unpacker.h"

#include "updates/update_error.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QStringList>
#include <archive.h>
#include <archive_entry.h>
#include <functional>
#include <memory>
#include <optional>

namespace kelvane {

namespace {

// Translates under the ArchiveUnpacker context, so every message in this file shares one
// translation context.
QString tr(const char* text) {
    return QCoreApplication::translate("ArchiveUnpacker", text);
}

// Deleters that let unique_ptr free libarchive's read and disk-write handles on every exit path,
// including the throws below.
struct ArchiveFree {
    void operator()(archive* reader) const { archive_read_free(reader); }
};
struct DiskFree {
    void operator()(archive* writer) const { archive_write_free(writer); }
};
using ArchiveReader = std::unique_ptr<archive, ArchiveFree>;
using DiskWriter = std::unique_ptr<archive, DiskFree>;

// libarchive may hold no message for a handle; the translated fallback keeps the UpdateError text
// complete.
QString errorOf(archive* handle) {
    const char* text = archive_error_string(handle);
    return text ? QString::fromUtf8(text) : tr("unknown error");
}

// Reports a read-side failure; [[noreturn]] lets callers use it where the code must not go on.
[[noreturn]] void damaged(archive* handle) {
    throw UpdateError(tr("The update archive is damaged: %1").arg(errorOf(handle)));
}

// The entry's path below the destination, without "." parts; absent when it is absolute or uses "..".
std::optional<QStringList> relativeParts(const QString& path) {
    // Example: "./bin//kelvane" splits, skipping empty parts, into ".", "bin", "kelvane" and
    // yields [bin, kelvane]; "a/../b" is refused even though it would stay inside, because any
    // ".." part is refused; "." alone yields an empty list.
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
    // Resolution starts from the link's own folder, its parts without the last. Example: a link at
    // bin/tool with target ../lib/x starts at [bin], ".." pops to [], then lib and x are pushed,
    // so it stays inside; ../../x from bin/tool pops bin, then finds nothing to pop and returns
    // false. Only the written parts are walked; the disk is not consulted.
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

// Prefers libarchive's UTF-8 pathname; without one, the raw name is decoded with the local 8-bit
// codec, and a missing name becomes an empty string, which relativeParts refuses.
QString entryPath(archive_entry* entry) {
    if (const char* utf8 = archive_entry_pathname_utf8(entry)) {
        return QString::fromUtf8(utf8);
    }
    const char* raw = archive_entry_pathname(entry);
    return raw ? QString::fromLocal8Bit(raw) : QString();
}

// Streams one entry's data blocks until ARCHIVE_EOF, writing each at the offset the reader
// reports. unpackedSize is shared across all entries of one unpack call, so the limit bounds the
// archive's total and is checked before each block is written.
void copyData(archive* reader, archive* writer, qint64& unpackedSize) {
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
        const int status = archive_read_data_block(reader, &block, &size, &offset);
        if (status == ARCHIVE_EOF) {
            return;
        }
        // Warnings are tolerated; only statuses below ARCHIVE_WARN count as a damaged archive.
        if (status < ARCHIVE_WARN) {
            damaged(reader);
        }
        unpackedSize += static_cast<qint64>(size);
        if (unpackedSize > maximumUnpackedSize) {
            throw UpdateError(tr("The update archive is too large when unpacked."));
        }
        if (archive_write_data_block(writer, block, size, offset) < ARCHIVE_WARN) {
            throw UpdateError(tr("The update could not be unpacked: %1").arg(errorOf(writer)));
        }
    }
}

// Links were checked one by one as written; a chain of them is only seen once all are on disk.
void checkLinksResolveInside(const QString& root) {
    // root is canonical, so it is compared with each link's fully resolved path. A dangling link
    // resolves to an empty string and is let through. Comparing with root + "/" keeps a sibling
    // such as root-old from passing as a prefix match.
    QDirIterator entries(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QFileInfo info(entries.next());
        if (!info.isSymLink()) {
            continue;
        }
        const QString resolved = info.canonicalFilePath();
        if (!resolved.isEmpty() && resolved != root && !resolved.startsWith(root + QLatin1Char('/'))) {
            throw UpdateError(tr("The update archive holds a link that points outside its folder (%1).")
                                  .arg(QDir(root).relativeFilePath(info.filePath())));
        }
    }
}

void unpack(archive* reader, const QString& destination) {
    // The destination must already exist; its canonical path is the base every entry is rewritten
    // under and the prefix links are checked against.
    const QString root = QFileInfo(destination).canonicalFilePath();
    if (root.isEmpty()) {
        throw UpdateError(tr("The folder for the update could not be found."));
    }
    DiskWriter writer(archive_write_disk_new());
    // Refusing to extract through any link that already exists closes the classic link-then-file escape.
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                     ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    // unpackedSize accumulates through copyData over all entries; entries counts every header,
    // including the skipped ones.
    qint64 unpackedSize = 0;
    int entries = 0;
    archive_entry* entry = nullptr;
    for (;;) {
        const int status = archive_read_next_header(reader, &entry);
        if (status == ARCHIVE_EOF) {
            break;
        }
        // Headers with warnings are accepted; only statuses below ARCHIVE_WARN abort.
        if (status < ARCHIVE_WARN) {
            damaged(reader);
        }
        if (++entries > maximumArchiveEntries) {
            throw UpdateError(tr("The update archive holds too many entries."));
        }
        const QString path = entryPath(entry);
        const std::optional<QStringList> parts = relativeParts(path);
        if (!parts) {
            throw UpdateError(tr("The update archive holds an entry outside its folder (%1).").arg(path));
        }
        // An entry naming the destination itself, such as "./", has no parts and is skipped rather
        // than written over root.
        if (parts->isEmpty()) {
            continue;
        }
        // The path is rebuilt from the checked parts under the canonical root, so what libarchive
        // writes to is exactly what was validated.
        const QString absolute = root + QLatin1Char('/') + parts->join(QLatin1Char('/'));
        // Hard-link targets follow the same path rule as entries and are rewritten to an absolute
        // path under root. An empty target, which would name root itself, is refused.
        if (const char* hardlink = archive_entry_hardlink(entry)) {
            const std::optional<QStringList> targetParts = relativeParts(QString::fromUtf8(hardlink));
            if (!targetParts || targetParts->isEmpty()) {
                throw UpdateError(
                    tr("The update archive holds a link that points outside its folder (%1).").arg(path));
            }
            archive_entry_set_hardlink_utf8(
                entry, (root + QLatin1Char('/') + targetParts->join(QLatin1Char('/'))).toUtf8().constData());
        } else {
            // Without a hard link, only regular files, folders and symbolic links are accepted;
            // devices, FIFOs and sockets end the unpack.
            switch (archive_entry_filetype(entry)) {
            case AE_IFREG:
            case AE_IFDIR:
                break;
            case AE_IFLNK: {
                const char* target = archive_entry_symlink(entry);
                // A symbolic link's target is kept as written, after a check that it resolves
                // inside the destination from the link's own folder.
                if (!target || !targetStaysInside(*parts, QString::fromUtf8(target))) {
                    throw UpdateError(
                        tr("The update archive holds a link that points outside its folder (%1).").arg(path));
                }
                break;
            }
            default:
                throw UpdateError(tr("The update archive holds a special file (%1).").arg(path));
            }
        }
        archive_entry_set_pathname_utf8(entry, absolute.toUtf8().constData());
        // Masking to 0777 drops the setuid, setgid and sticky bits from every entry.
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
        if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN) {
            throw UpdateError(
                tr("The update could not be unpacked (%1): %2").arg(path, errorOf(writer.get())));
        }
        // Entries with no data, such as folders, links and empty files, skip copyData entirely.
        if (archive_entry_size(entry) > 0) {
            copyData(reader, writer.get(), unpackedSize);
        }
        if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN) {
            throw UpdateError(
                tr("The update could not be unpacked (%1): %2").arg(path, errorOf(writer.get())));
        }
    }
    // Closing lets libarchive finish the work it defers to the end, such as folder times, before
    // the links are checked on disk.
    if (archive_write_close(writer.get()) < ARCHIVE_WARN) {
        throw UpdateError(tr("The update could not be unpacked: %1").arg(errorOf(writer.get())));
    }
    checkLinksResolveInside(root);
}

// Only the tar format is enabled, with gzip and xz as the compression filters both entry points
// accept.
ArchiveReader tarReader() {
    ArchiveReader reader(archive_read_new());
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_filter_xz(reader.get());
    archive_read_support_format_tar(reader.get());
    return reader;
}

} // namespace

void unpackArchive(const QString& archivePath, const QString& destination) {
    ArchiveReader reader = tarReader();
    // Reads in 64 KiB blocks; QFile::encodeName gives the name in the file system's encoding.
    if (archive_read_open_filename(reader.get(), QFile::encodeName(archivePath).constData(), 64 * 1024) !=
        ARCHIVE_OK) {
        damaged(reader.get());
    }
    unpack(reader.get(), destination);
}

void unpackArchiveData(const QByteArray& data, const QString& destination) {
    ArchiveReader reader = tarReader();
    // The reader reads straight from data, which must stay alive and unchanged until unpack
    // returns.
    if (archive_read_open_memory(reader.get(), data.constData(), static_cast<size_t>(data.size())) !=
        ARCHIVE_OK) {
        damaged(reader.get());
    }
    unpack(reader.get(), destination);
}

} // namespace kelvane
