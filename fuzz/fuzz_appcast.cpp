// The update feed from any bytes: it is read or refused with an UpdateError, never anything else, and
// every item it yields has what an update needs (a version, an http(s) address, a positive length).
// The newest choice never offers a version that is not later than the running one.

#include "updates/appcast.h"
#include "updates/update_error.h"
#include "updates/version_comparison.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray document(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const std::vector<kelvane::UpdateItem> items = kelvane::readAppcast(document);
        for (const kelvane::UpdateItem& item : items) {
            const QString scheme = item.archiveAddress.scheme();
            if (item.version.isEmpty() || item.displayVersion.isEmpty() || item.archiveLength <= 0 ||
                (scheme != QLatin1String("https") && scheme != QLatin1String("http"))) {
                std::abort();
            }
        }
        const QString running = items.empty() ? QStringLiteral("1.0") : items.front().version;
        if (const auto newest = kelvane::newestUpdate(items, running)) {
            if (kelvane::compareVersions(newest->version, running) != std::strong_ordering::greater) {
                std::abort();
            }
        }
    } catch (const kelvane::UpdateError&) {
    }
    return 0;
}
