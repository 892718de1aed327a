/*
 * Answers findLoopbackPortOwner on Linux by reading /proc. The kernel's TCP tables give the inode
 * of each matching listening socket, and then each process folder's descriptor links are compared
 * with those inodes. Each matching process is named from its executable link, or from its comm
 * file when that link cannot be read, and firstOwner chooses among the matches. Only processes
 * whose descriptors this user can read are able to match.
 */
#include "platform/port_owner.h"
#include "platform/port_owner_parsing.h"

#include <QByteArray>
#include <QFile>
#include <QSet>
#include <cctype>
#include <dirent.h>
#include <memory>
#include <unistd.h>

namespace kelvane {
namespace {

QByteArray readProcFile(const QString& path) {
    QFile file(path);
    // Files below /proc report a size of 0; readAll() reads them to their end all the same.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::optional<QByteArray> readLink(const QByteArray& path) {
    // The 4096-byte buffer bounds the link target. readlink adds no terminator, so the length it
    // returns sets the final size.
    QByteArray target(4096, Qt::Uninitialized);
    const ssize_t length = ::readlink(path.constData(), target.data(), std::size_t(target.size()));
    if (length < 0) {
        return std::nullopt;
    }
    target.truncate(length);
    return target;
}

bool isProcessFolder(const char* name) {
    for (const char* c = name; *c != '\0'; ++c) {
        if (std::isdigit(static_cast<unsigned char>(*c)) == 0) {
            return false;
        }
    }
    // An empty name is not a process folder. For example "1234" is one, while "self" and "net" are
    // not.
    return *name != '\0';
}

struct DirectoryCloser {
    void operator()(DIR* directory) const { ::closedir(directory); }
};
using Directory = std::unique_ptr<DIR, DirectoryCloser>;

Directory openDirectory(const QByteArray& path) {
    return Directory(::opendir(path.constData()));
}

// Whether one of the process's descriptors is one of `sockets`. Another user's descriptors cannot be
// read, so their processes never match.
bool holdsSocket(const QByteArray& processFolder, const QSet<QByteArray>& sockets) {
    const QByteArray fdFolder = processFolder + "/fd";
    const Directory descriptors = openDirectory(fdFolder);
    if (!descriptors) {
        return false;
    }
    while (const dirent* entry = ::readdir(descriptors.get())) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        const std::optional<QByteArray> target = readLink(fdFolder + '/' + entry->d_name);
        if (target && sockets.contains(*target)) {
            return true;
        }
    }
    return false;
}

// The executable's file name; the kernel's short command name when the executable cannot be read.
QString programName(const QByteArray& processFolder) {
    if (std::optional<QByteArray> executable = readLink(processFolder + "/exe")) {
        // A replaced or deleted executable's link ends in " (deleted)". Removing that suffix
        // leaves the plain file name, so "/usr/bin/node (deleted)" gives "node".
        executable->replace(" (deleted)", "");
        const QByteArray name = executable->mid(executable->lastIndexOf('/') + 1);
        if (!name.isEmpty()) {
            return QString::fromUtf8(name);
        }
    }
    // comm ends in a line break, which trimmed() removes.
    return QString::fromUtf8(readProcFile(QString::fromUtf8(processFolder + "/comm")).trimmed());
}

} // namespace

std::optional<PortOwner> findLoopbackPortOwner(quint16 port) {
    QSet<QByteArray> sockets;
    // A socket descriptor's link reads "socket:[<inode>]", so each inode from either table is
    // stored in that form. holdsSocket can then compare link targets directly.
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        for (const quint64 inode : loopbackListenerInodes(readProcFile(QString::fromLatin1(table)), port)) {
            sockets.insert("socket:[" + QByteArray::number(inode) + ']');
        }
    }
    // With no matching listener, the walk over every process folder is skipped.
    if (sockets.isEmpty()) {
        return std::nullopt;
    }
    const Directory processes = openDirectory("/proc");
    if (!processes) {
        return std::nullopt;
    }
    QList<PortOwner> owners;
    while (const dirent* entry = ::readdir(processes.get())) {
        if (!isProcessFolder(entry->d_name)) {
            continue;
        }
        const QByteArray processFolder = QByteArray("/proc/") + entry->d_name;
        if (holdsSocket(processFolder, sockets)) {
            owners.append(PortOwner{.processId = QByteArray(entry->d_name).toLongLong(),
                                    .name = programName(processFolder)});
        }
    }
    // Process folders arrive in directory order, not in number order, and firstOwner is given
    // every match.
    return firstOwner(owners);
}

} // namespace kelvane
