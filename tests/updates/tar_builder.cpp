/*
 * Builds test tar archives in memory with libarchive, writing each entry's path, type, mode, link
 * target and contents as given, optionally compressed with gzip or xz. The writer's callback
 * appends every output block to a QByteArray, so no file is touched. withDeclaredSize edits an
 * uncompressed archive's header afterwards to claim a different size and recomputes its checksum.
 * installationEntries supplies the small installation layout that other tests pack and sign.
 */
#include "tar_builder.h"

#include <archive.h>
#include <archive_entry.h>
#include <memory>
#include <stdexcept>

namespace kelvane::testing {

namespace {

// Deleters for unique_ptr, so the writer and each entry are freed even when a libarchive error
// throws.
struct WriterFree {
    void operator()(archive* writer) const { archive_write_free(writer); }
};
struct EntryFree {
    void operator()(archive_entry* entry) const { archive_entry_free(entry); }
};

// libarchive passes each block with the QByteArray given to archive_write_open; returning the full
// length reports everything as taken.
la_ssize_t appendTo(archive*, void* target, const void* buffer, size_t length) {
    static_cast<QByteArray*>(target)->append(static_cast<const char*>(buffer),
                                             static_cast<qsizetype>(length));
    return static_cast<la_ssize_t>(length);
}

// A hard link is stored as a regular-file entry whose link target is set separately.
unsigned int fileType(TarEntry::Kind kind) {
    switch (kind) {
    case TarEntry::Kind::file:
    case TarEntry::Kind::hardlink:
        return AE_IFREG;
    case TarEntry::Kind::folder:
        return AE_IFDIR;
    case TarEntry::Kind::symlink:
        return AE_IFLNK;
    case TarEntry::Kind::characterDevice:
        return AE_IFCHR;
    case TarEntry::Kind::fifo:
        return AE_IFIFO;
    }
    // Reached only for a value outside the enumeration.
    return AE_IFREG;
}

} // namespace

QByteArray makeTar(const std::vector<TarEntry>& entries, TarCompression compression) {
    QByteArray output;
    std::unique_ptr<archive, WriterFree> writer(archive_write_new());
    // Restricted pax writes plain ustar headers unless an entry needs extensions, which keeps
    // headers where withDeclaredSize looks for them.
    archive_write_set_format_pax_restricted(writer.get());
    if (compression == TarCompression::gzip) {
        archive_write_add_filter_gzip(writer.get());
    } else if (compression == TarCompression::xz) {
        archive_write_add_filter_xz(writer.get());
    }
    // A last block of 1 byte means no padding to a full record, so the output ends with the
    // end-of-archive blocks.
    archive_write_set_bytes_in_last_block(writer.get(), 1);
    if (archive_write_open(writer.get(), &output, nullptr, appendTo, nullptr) != ARCHIVE_OK) {
        throw std::runtime_error(archive_error_string(writer.get()));
    }
    for (const TarEntry& item : entries) {
        std::unique_ptr<archive_entry, EntryFree> entry(archive_entry_new());
        archive_entry_set_pathname(entry.get(), item.path.constData());
        archive_entry_set_filetype(entry.get(), fileType(item.kind));
        archive_entry_set_perm(entry.get(), static_cast<mode_t>(item.mode));
        if (item.kind == TarEntry::Kind::symlink) {
            archive_entry_set_symlink(entry.get(), item.linkTarget.constData());
        } else if (item.kind == TarEntry::Kind::hardlink) {
            archive_entry_set_hardlink(entry.get(), item.linkTarget.constData());
        }
        if (item.kind == TarEntry::Kind::file) {
            // Only files get a size; links, folders and devices carry no data.
            archive_entry_set_size(entry.get(), item.contents.size());
        }
        if (archive_write_header(writer.get(), entry.get()) != ARCHIVE_OK) {
            throw std::runtime_error(archive_error_string(writer.get()));
        }
        // Files with empty contents write no data block at all.
        if (item.kind == TarEntry::Kind::file && !item.contents.isEmpty()) {
            archive_write_data(writer.get(), item.contents.constData(),
                               static_cast<size_t>(item.contents.size()));
        }
    }
    // Closing flushes the compressor's trailer; the output is incomplete before this.
    if (archive_write_close(writer.get()) != ARCHIVE_OK) {
        throw std::runtime_error(archive_error_string(writer.get()));
    }
    return output;
}

// Works only on an uncompressed tar, since it scans raw 512-byte header blocks.
QByteArray withDeclaredSize(QByteArray tar, const QByteArray& path, qint64 size) {
    constexpr qsizetype block = 512;
    for (qsizetype header = 0; header + block <= tar.size(); header += block) {
        // A ustar header has its magic at offset 257 and its name at offset 0; the name must be
        // exactly path followed by a NUL.
        if (tar.mid(header + 257, 5) != "ustar" || tar.mid(header, path.size() + 1) != path + '\0') {
            continue;
        }
        // The size field at offset 124 is 12 bytes: 11 octal digits and a NUL; 1024 becomes
        // 00000002000.
        const QByteArray octal = QByteArray::number(size, 8).rightJustified(11, '0');
        tar.replace(header + 124, 12, octal + '\0');
        // By the ustar rule, the checksum is summed with its own 8 bytes taken as spaces.
        tar.replace(header + 148, 8, QByteArray(8, ' '));
        unsigned sum = 0;
        for (qsizetype index = header; index < header + block; ++index) {
            sum += static_cast<unsigned char>(tar.at(index));
        }
        // The sum is at most 512 × 255 = 130560, octal 377000, so six digits, a NUL and a space
        // always fit.
        tar.replace(header + 148, 8, QByteArray::number(sum, 8).rightJustified(6, '0') + '\0' + ' ');
        return tar;
    }
    throw std::runtime_error("no header for " + path.toStdString());
}

// Entries without a mode get 0644; the two scripts get 0755 so they stay executable.
std::vector<TarEntry> installationEntries(const QByteArray& version) {
    return {
        {.path = "bin", .kind = TarEntry::Kind::folder, .mode = 0755},
        {.path = "bin/kelvane", .contents = "#!/bin/sh\necho " + version + "\n", .mode = 0755},
        {.path = "share/kelvane/resources/agent/server.mjs", .contents = "// agent " + version + "\n"},
        {.path = "share/kelvane/resources/runtime/bin/node", .contents = "#!/bin/sh\n", .mode = 0755},
        {.path = "share/kelvane/version", .contents = version + "\n"},
    };
}

} // namespace kelvane::testing
