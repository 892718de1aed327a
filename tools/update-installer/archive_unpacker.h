#pragma once

#include <QByteArray>
#include <QString>

namespace kelvane {

// Unpacks a tar archive (plain, gzip or xz) into destination, an existing empty folder, keeping
// permissions but never set-id bits. The headers are read first: an archive declaring more than the limits
// below, or more than the disk has free, is refused before anything is written, and writing stops as soon
// as an entry holds more than it declared. Only files, folders and links are accepted; an entry whose path
// is absolute or climbs with "..", a link that does not provably lead inside the folder (every link is
// followed component by component once all are on disk), a write through a link, a device or other special
// file, or any write the disk does not take in full stop the unpacking with an UpdateError naming the entry.
// Whatever was unpacked until then stays in destination (the caller throws that folder away); nothing is
// ever written outside it.
void unpackArchive(const QString& archivePath, const QString& destination);
// The same for an archive held in memory.
void unpackArchiveData(const QByteArray& archive, const QString& destination);

inline constexpr qint64 maximumUnpackedSize = qint64(2) * 1024 * 1024 * 1024;
inline constexpr int maximumArchiveEntries = 100000;

} // namespace kelvane
