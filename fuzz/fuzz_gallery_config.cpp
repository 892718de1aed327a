// The agent's configuration as the application reads it for a change, writes it back and summarises
// it, from any bytes. A configuration that was read must be written, stay owner-only, and read back as
// the same object.

#include "platform/errors.h"
#include "state/gallery_config.h"

#include <QByteArray>
#include <QFile>
#include <cstdint>
#include <cstdlib>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// In memory when the machine offers it: every write is flushed to the disk.
QString configPath() {
    static const QString path = [] {
        std::string folder = (::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
        folder += "/kelvane-fuzz-config-XXXXXX";
        if (::mkdtemp(folder.data()) == nullptr) {
            std::abort();
        }
        return QFile::decodeName(folder.c_str()) + QStringLiteral("/gallery.config.json");
    }();
    return path;
}

void store(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString path = configPath();
    store(path, QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    kelvane::readFolderSummaries(path);

    nlohmann::json config;
    try {
        config = kelvane::readGalleryConfigForChange(path);
    } catch (const kelvane::UserFacingError&) {
        return 0;
    }
    kelvane::writeGalleryConfig(path, config);
    struct stat written {};
    if (::stat(QFile::encodeName(path).constData(), &written) != 0 || (written.st_mode & 07777) != 0600) {
        std::abort();
    }
    if (kelvane::readGalleryConfigForChange(path) != config) {
        std::abort();
    }
    kelvane::readFolderSummaries(path);
    return 0;
}
