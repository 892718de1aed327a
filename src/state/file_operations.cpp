/*
 * File-system steps for preparing local state: removing a tree, copying one through a hidden
 * temporary sibling that is renamed into place, and writing a private file. copyEntry and
 * replaceEntry both go through buildCopy, which runs copyTree into the temporary and discards it
 * on failure, and then place, which renames it. Every failure ends in PlatformError through
 * failCopy or removeEntry. writePrivateFile first clears temporaries that a killed writer left
 * under its name prefix, then hands the bytes to writeWholeFile with owner-only mode bits.
 */
#include "state/file_operations.h"

#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/file_writing.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace kelvane {

namespace {

namespace fs = std::filesystem;

[[noreturn]] void failCopy(const QString& source, const QString& destination, const std::error_code& error) {
    throw PlatformError(QCoreApplication::translate("FileOperations", "“%1” could not be copied to “%2”: %3.")
                            .arg(source, destination, describe(error)));
}

// Throws fs::filesystem_error; the caller turns it into one message for the whole copy.
void copyTree(const fs::path& from, const fs::path& to, const fs::file_status& status) {
    // Checked first, so a link to a folder is copied as a link and never descended into; the
    // top-level status comes from fs::status and so follows a link, while inner entries pass
    // symlink_status.
    if (fs::is_symlink(status)) {
        fs::copy_symlink(from, to);
        return;
    }
    if (fs::is_regular_file(status)) {
        // copy_options::none makes the copy fail if anything already sits at `to`.
        fs::copy_file(from, to, fs::copy_options::none);
        fs::permissions(to, status.permissions(), fs::perm_options::replace);
        fs::last_write_time(to, fs::last_write_time(from));
        return;
    }
    if (fs::is_directory(status)) {
        fs::create_directory(to);
        for (const fs::directory_entry& entry : fs::directory_iterator(from)) {
            copyTree(entry.path(), to / entry.path().filename(), entry.symlink_status());
        }
        // Only now, so that a read-only source folder can still be filled.
        fs::permissions(to, status.permissions(), fs::perm_options::replace);
        fs::last_write_time(to, fs::last_write_time(from));
        return;
    }
    throw fs::filesystem_error("unsupported file type", from,
                               std::make_error_code(std::errc::operation_not_supported));
}

// Best effort: a half-built copy may hold read-only folders, which would block their removal.
void discard(const fs::path& path) {
    std::error_code ignored;
    // symlink_status, so a link to a folder is removed as a link without touching what it points
    // at.
    if (fs::is_directory(fs::symlink_status(path, ignored))) {
        for (auto entry = fs::recursive_directory_iterator(path, ignored);
             entry != fs::recursive_directory_iterator(); entry.increment(ignored)) {
            // Links are skipped because permissions follow a link and would widen a folder outside
            // the tree.
            if (entry->is_directory(ignored) && !entry->is_symlink(ignored)) {
                fs::permissions(entry->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
            }
        }
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(path, ignored);
}

fs::path temporarySibling(const fs::path& destination) {
    const QString suffix = QUuid::createUuid().toString(QUuid::Id128);
    // Same parent folder, so the final rename stays within one file system; for "/c/keep-partials"
    // the name is "/c/.keep-partials.kelvane-" followed by 32 hex digits.
    return destination.parent_path() /
           (QStringLiteral(".") + QFile::decodeName(destination.filename().c_str()) +
            QStringLiteral(".kelvane-") + suffix)
               .toStdString();
}

// Builds the copy under a temporary name; the caller renames it into place or discards it.
fs::path buildCopy(const QString& source, const QString& destination,
                   std::optional<QFileDevice::Permissions> permissions) {
    const fs::path from = toPath(source);
    const fs::path temporary = temporarySibling(toPath(destination));
    try {
        copyTree(from, temporary, fs::status(from));
    } catch (const fs::filesystem_error& error) {
        discard(temporary);
        // failCopy never returns, so a failed tree is never handed to the caller.
        failCopy(source, destination, error.code());
    }
    if (permissions) {
        QFile::setPermissions(QFile::decodeName(temporary.c_str()), *permissions);
    }
    return temporary;
}

void place(const fs::path& temporary, const QString& source, const QString& destination) {
    std::error_code error;
    fs::rename(temporary, toPath(destination), error);
    if (error) {
        discard(temporary);
        failCopy(source, destination, error);
    }
}

// Only the application writes these files, so any temporary under its prefix is what a writer that was
// killed before its rename left behind.
void removeStaleTemporaries(const fs::path& folder, const std::string& prefix) {
    std::vector<fs::path> stale;
    std::error_code error;
    // Entries are gathered before any removal because removing while a directory_iterator is open
    // leaves what it yields unspecified; a listing error just ends the scan.
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        if (entry->path().filename().string().starts_with(prefix)) {
            stale.push_back(entry->path());
        }
    }
    for (const fs::path& path : stale) {
        fs::remove(path, error);
    }
}

} // namespace

void removeEntry(const QString& path) {
    std::error_code error;
    fs::remove_all(toPath(path), error);
    if (error) {
        throw PlatformError(QCoreApplication::translate("FileOperations", "“%1” could not be removed: %2.")
                                .arg(path, describe(error)));
    }
}

void copyEntry(const QString& source, const QString& destination,
               std::optional<QFileDevice::Permissions> permissions) {
    // Checked before building, so nothing is copied when the name is taken.
    if (entryExists(destination)) {
        failCopy(source, destination, std::make_error_code(std::errc::file_exists));
    }
    place(buildCopy(source, destination, permissions), source, destination);
}

QString privateFileTemporaryPrefix(const QString& path) {
    return wholeFileTemporaryPrefix(path);
}

void writePrivateFile(const QString& path, const QByteArray& contents,
                      const std::function<void(const QString& temporary)>& beforeReplacing) {
    const fs::path target = toPath(path);
    // A bare file name has no parent path, so its temporaries are looked for in the current
    // folder.
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const std::string prefix = QFile::encodeName(privateFileTemporaryPrefix(path)).toStdString();
    removeStaleTemporaries(folder, prefix);

    // Owner read/write only from the temporary on: the token must never be readable by anyone else.
    writeWholeFile(path, contents, S_IRUSR | S_IWUSR, beforeReplacing);
}

void replaceEntry(const QString& source, const QString& destination) {
    // The copy is complete before the destination is removed, so a copy failure leaves the
    // destination untouched; if removal fails, the finished copy is discarded instead.
    const fs::path temporary = buildCopy(source, destination, std::nullopt);
    try {
        removeEntry(destination);
    } catch (const PlatformError&) {
        discard(temporary);
        throw;
    }
    place(temporary, source, destination);
}

} // namespace kelvane
