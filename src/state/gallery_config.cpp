/*
 * Serialises, reads and creates the agent's configuration object, and turns it into the window's
 * folder texts. Writing checks the whole tree with requireRepresentable, dumps it with the strict
 * UTF-8 handler and hands the bytes to writePrivateFile. Reading for a change goes through
 * parseBoundedJson and maps its damage to a CompanionError sentence. readFolderSummaries is
 * lenient and falls back to default texts instead of failing.
 */
#include "state/gallery_config.h"

#include "platform/errors.h"
#include "service/bounded_json.h"
#include "service/companion_layout.h"
#include "service/json_object_file.h"
#include "state/file_operations.h"

#include <QCoreApplication>
#include <QFile>
#include <QUuid>
#include <cmath>

namespace kelvane {

namespace {

// 25 GiB, that is 26,843,545,600 bytes.
constexpr std::uint64_t defaultOptimizedCacheBytes = 25ULL * 1024 * 1024 * 1024;

// nlohmann writes NaN and infinities as null; the file must never silently lose a value like that. The
// depth is bounded as on reading, so that serialising can never run out of stack.
void requireRepresentable(const nlohmann::json& value, std::size_t depth = 0) {
    if (value.is_number_float() && !std::isfinite(value.get<double>())) {
        throw PlatformError(QCoreApplication::translate(
            "GalleryConfig", "The configuration contains a number that JSON cannot represent."));
    }
    if (value.is_structured()) {
        // The top level is depth 0, so containers at depths 0 to maximumJsonDepth - 1 pass and one
        // more level of nesting throws.
        if (depth == maximumJsonDepth) {
            throw PlatformError(QCoreApplication::translate(
                "GalleryConfig", "The configuration is nested too deeply to be written."));
        }
        // Iterating an object visits its values, which is all that needs checking here.
        for (const auto& element : value) {
            requireRepresentable(element, depth + 1);
        }
    }
}

QByteArray serialise(const nlohmann::json& config) {
    requireRepresentable(config);
    try {
        // Two-space indent and non-ASCII kept as UTF-8 instead of escaped; the strict handler
        // throws on invalid UTF-8 in a string instead of replacing or skipping it.
        std::string body = config.dump(2, ' ', false, nlohmann::json::error_handler_t::strict);
        body.push_back('\n');
        return QByteArray::fromStdString(body);
    } catch (const nlohmann::json::exception& error) {
        throw PlatformError(QString::fromUtf8(error.what()));
    }
}

QString damaged(const QString& path, const JsonDamage& damage) {
    if (damage.kind == JsonDamage::Kind::TooDeep) {
        return QCoreApplication::translate("GalleryConfig",
                                           "The Kelvane configuration “%1” is nested too deeply to be read.")
            .arg(path);
    }
    return QCoreApplication::translate("GalleryConfig",
                                       "The Kelvane configuration “%1” is damaged at line %2, column %3.")
        .arg(path)
        .arg(damage.line)
        .arg(damage.column);
}

} // namespace

void writeGalleryConfig(const QString& path, const nlohmann::json& config) {
    writePrivateFile(path, serialise(config));
}

nlohmann::json readGalleryConfigForChange(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw PlatformError(file.errorString());
    }
    std::variant<nlohmann::json, JsonDamage> parsed = parseBoundedJson(file.readAll());
    if (const auto* damage = std::get_if<JsonDamage>(&parsed)) {
        throw CompanionError(damaged(path, *damage));
    }
    // A reference into the variant, so the return below moves the object out instead of copying
    // it.
    nlohmann::json& config = std::get<nlohmann::json>(parsed);
    if (!config.is_object()) {
        throw CompanionError(
            QCoreApplication::translate("GalleryConfig", "The Kelvane configuration is not valid JSON."));
    }
    return std::move(config);
}

FolderSummaries readFolderSummaries(const QString& path) {
    FolderSummaries summaries{QCoreApplication::translate("GalleryConfig", "No media folders selected"),
                              QCoreApplication::translate("GalleryConfig", "Not configured")};
    const std::optional<nlohmann::json> stored = readJsonObjectFile(path);
    if (!stored) {
        return summaries;
    }
    const nlohmann::json& config = *stored;

    QStringList directories;
    // A single non-string entry empties the whole list, so ["/a", 3] shows "No media folders
    // selected" and offers no folders, while ["/a", "/b"] shows "/a, /b".
    if (const auto found = config.find("directories"); found != config.end() && found->is_array()) {
        for (const auto& entry : *found) {
            if (!entry.is_string()) {
                directories.clear();
                break;
            }
            directories.append(QString::fromStdString(entry.get<std::string>()));
        }
    }
    if (!directories.isEmpty()) {
        summaries.media = directories.join(QStringLiteral(", "));
    }
    summaries.mediaFolders = std::move(directories);
    // Only a string replaces "Not configured"; an empty string is shown as an empty text and still
    // becomes cookingFolder.
    if (const auto found = config.find("cookingDirectory"); found != config.end() && found->is_string()) {
        summaries.cooking = QString::fromStdString(found->get<std::string>());
        summaries.cookingFolder = summaries.cooking;
    }
    return summaries;
}

nlohmann::json defaultGalleryConfig(const DefaultConfigInputs& inputs) {
    const std::string home = inputs.homeDirectory.toStdString();
    const std::string gallery = inputs.origins.galleryURL.toStdString();
    // The cooking default is the same home/Documents/cooking path that
    // repairLegacyCookingDirectory always adds as a candidate; allowedOrigins also lists the
    // retired origin, which that repair neither adds nor removes.
    return nlohmann::json{
        {"name", inputs.computerName.value_or(QStringLiteral("Kelvane Mac")).toStdString()},
        {"peerId", inputs.peerId.toStdString()},
        {"port", defaultAgentPort},
        {"files", nlohmann::json::array()},
        {"directories", nlohmann::json::array()},
        {"cookingDirectory", home + "/Documents/cooking"},
        {"keepDirectory", home + "/Documents/Kelvane"},
        {"scanConcurrency", 2},
        {"deriveTagsFromFolders", true},
        {"watchDebounceMs", 1200},
        {"rescanIntervalMs", 60000},
        {"optimizeForStreaming", true},
        {"readImageFinderMetadata", false},
        {"maxOptimizedCacheBytes", defaultOptimizedCacheBytes},
        {"accessToken", ""},
        {"allowedOrigins",
         {"http://localhost:3000", "http://localhost:3001", inputs.origins.retiredHostedOrigin.toStdString(),
          gallery, inputs.origins.formerGalleryOrigin.toStdString()}},
        {"galleryURL", gallery},
    };
}

QString newPeerId() {
    // Hyphenated form without braces, 36 characters, forced to lower case as
    // DefaultConfigInputs::peerId expects.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

} // namespace kelvane
