#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

namespace kelvane::testing {

// One entry of a test archive, written exactly as given, hostile paths included.
struct TarEntry {
    enum class Kind { file, folder, symlink, hardlink, characterDevice, fifo };

    QByteArray path{};
    Kind kind = Kind::file;
    QByteArray contents{};   // files
    QByteArray linkTarget{}; // links
    int mode = 0644;
};

enum class TarCompression { none, gzip, xz };

// A pax tar archive of the entries, in order.
QByteArray makeTar(const std::vector<TarEntry>& entries, TarCompression compression = TarCompression::gzip);

// A plain (uncompressed) tar whose header for `path` declares `size` bytes, whatever data follows it.
QByteArray withDeclaredSize(QByteArray tar, const QByteArray& path, qint64 size);

// The entries of a small installation of version: bin/kelvane (a script printing the version), its
// resources and share/kelvane/version naming the version, as the release script packs it.
std::vector<TarEntry> installationEntries(const QByteArray& version);

} // namespace kelvane::testing
