/*
 * Test helpers that read, write and snapshot filesystem entries. readBytes and writeBytes wrap
 * QFile. mode and entryState use lstat, so a symbolic link is described as itself rather than
 * followed. entryState records an entry's type, permission bits, inode, nanosecond modification
 * time and contents, so comparing two snapshots catches a rewrite even when the bytes are
 * identical. treeState gathers such snapshots for a whole tree.
 */
#pragma once

#include <QByteArray>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QString>
#include <filesystem>
#include <ostream>
#include <sys/stat.h>

namespace kelvane::testing {

inline QByteArray readBytes(const QString& path) {
    QFile file(path);
    // A missing or unreadable file yields an empty array, which looks the same as an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void writeBytes(const QString& path, const QByteArray& contents) {
    QFile file(path);
    // A short write counts as a failure, just as a failed open does.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(contents) != contents.size()) {
        throw std::runtime_error("could not write a test file");
    }
}

inline unsigned mode(const QString& path) {
    struct stat info {};
    // The mask 07777 keeps the permission bits together with setuid, setgid and sticky; if lstat
    // fails, the result is 0.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// What a rewrite would change even when it writes the same bytes: the inode (the configuration is
// replaced by a rename) and the modification time.
struct EntryState {
    unsigned type = 0;
    unsigned mode = 0;
    ino_t inode = 0;
    long long modifiedNanoseconds = 0;
    QByteArray contents; // files: their bytes; links: their target

    bool operator==(const EntryState&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const EntryState& entry) {
    // Type and mode print in octal, and std::dec restores decimal before the inode is printed.
    return out << "type " << std::oct << entry.type << " mode " << entry.mode << std::dec << " inode "
               << entry.inode << " mtime " << entry.modifiedNanoseconds << " contents \""
               << entry.contents.toStdString() << '"';
}

inline EntryState entryState(const QString& path) {
    struct stat info {};
    EntryState entry;
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        // An entry that cannot be inspected yields the all-zero state with empty contents, so two
        // missing paths compare equal.
        return entry;
    }
    entry.type = info.st_mode & S_IFMT;
    entry.mode = info.st_mode & 07777;
    entry.inode = info.st_ino;
    // Seconds and nanoseconds fold into one count; for example, 2 s and 5 ns give 2000000005.
    entry.modifiedNanoseconds =
        static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
    if (S_ISREG(info.st_mode)) {
        entry.contents = readBytes(path);
    } else if (S_ISLNK(info.st_mode)) {
        entry.contents = QByteArray::fromStdString(
            std::filesystem::read_symlink(QFile::encodeName(path).toStdString()).string());
    }
    return entry;
}

// Every entry below `root`, hidden ones included, by its path relative to `root`.
inline QMap<QString, EntryState> treeState(const QString& root) {
    QMap<QString, EntryState> tree;
    QDirIterator entries(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString path = entries.next();
        // Keys drop the root and its separator, so root "/t" and entry "/t/a/b" give "a/b"; the
        // root must be passed without a trailing slash.
        tree.insert(path.mid(root.size() + 1), entryState(path));
    }
    return tree;
}

} // namespace kelvane::testing
