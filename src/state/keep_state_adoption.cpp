/*
 * Copies an older installation's Keep files into the application's cache, item by item from
 * cacheItems and legacy folder by legacy folder. Each item's holdsWork test decides whether the
 * application's own copy may be overwritten.
 */
#include "state/keep_state_adoption.h"

#include "service/companion_layout.h"
#include "service/json_object_file.h"
#include "state/file_operations.h"

#include <QFile>
#include <QFileInfo>
#include <filesystem>
#include <nlohmann/json.hpp>

namespace kelvane {

namespace {

using HoldsWork = bool (*)(const QString& ownCopy);

bool alwaysHoldsWork(const QString&) {
    return true;
}

// A copy that cannot be opened counts as holding work, so it is never overwritten blindly.
bool keepJobsHoldWork(const QString& ownCopy) {
    QFile file(ownCopy);
    return !file.open(QIODevice::ReadOnly) || keepJobsTextHoldsWork(file.readAll());
}

bool partialsHoldWork(const QString& ownCopy) {
    std::error_code error;
    const std::filesystem::directory_iterator entries(QFile::encodeName(ownCopy).toStdString(), error);
    // A listing error, or any entry at all, counts as work.
    return error || entries != std::filesystem::directory_iterator();
}

struct CacheItem {
    const char* name;
    HoldsWork holdsWork;
};

constexpr CacheItem cacheItems[] = {
    {"inventory.json", alwaysHoldsWork},
    {"keep-jobs.json", keepJobsHoldWork},
    {"keep-partials", partialsHoldWork},
};

} // namespace

bool keepJobsTextHoldsWork(const QByteArray& text) {
    const std::optional<nlohmann::json> document = parseJsonObject(text);
    if (!document) {
        return true;
    }
    const auto jobs = document->find("jobs");
    return jobs == document->end() || !jobs->is_array() || !jobs->empty();
}

void adoptLegacyKeepState(const QString& cacheDirectory, const QStringList& legacyDirectories) {
    for (const CacheItem& item : cacheItems) {
        const QString name = QString::fromLatin1(item.name);
        const QString ownCopy = cacheDirectory + QLatin1Char('/') + name;
        for (const QString& legacy : legacyDirectories) {
            const QString legacyCopy =
                CompanionLayout::legacyCacheDirectory(legacy) + QLatin1Char('/') + name;
            if (!QFileInfo::exists(legacyCopy)) {
                continue;
            }
            // With legacy folders A and B both holding inventory.json and no own copy, A's is
            // copied and B's skipped; a keep-jobs.json copied with an empty jobs array can still
            // be replaced by a later folder's.
            if (entryExists(ownCopy) && item.holdsWork(ownCopy)) {
                continue;
            }
            replaceEntry(legacyCopy, ownCopy);
        }
    }
}

} // namespace kelvane
