// An update archive from any bytes, unpacked into a fresh folder: it is unpacked or refused with an
// UpdateError, and whatever happens nothing appears beside that folder.

#include "updates/archive_unpacker.h"
#include "updates/update_error.h"

#include <QDir>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static QTemporaryDir outer;
    const QString destination = outer.path() + QStringLiteral("/new");
    QDir(destination).removeRecursively();
    if (!QDir().mkpath(destination)) {
        std::abort();
    }
    try {
        kelvane::unpackArchiveData(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)),
                                   destination);
    } catch (const kelvane::UpdateError&) {
    }
    const QStringList beside =
        QDir(outer.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    if (beside != QStringList{QStringLiteral("new")}) {
        std::abort();
    }
    return 0;
}
