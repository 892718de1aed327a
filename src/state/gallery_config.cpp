#include "state/gallery_config.h"

#include "platform/errors.h"
#include "service/companion_layout.h"
#include "service/json_object_file.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <QUuid>
#include <cmath>

namespace kelvane {

namespace {

constexpr std::uint64_t defaultOptimizedCacheBytes = 25ULL * 1024 * 1024 * 1024;

QString text(const char* sourceText) {
    return QCoreApplication::translate("GalleryConfig", sourceText);
}

// nlohmann writes NaN and infinities as null; the file must never silently lose a value like that.
void requireRepresentable(const nlohmann::json& value) {
    if (value.is_number_float() && !std::isfinite(value.get<double>())) {
        throw PlatformError(text("The configuration contains a number that JSON cannot represent."));
    }
    if (value.is_structured()) {
        for (const auto& element : value) {
            requireRepresentable(element);
        }
    }
}

QByteArray serialise(const nlohmann::json& config) {
    requireRepresentable(config);
    try {
        std::string body = config.dump(2, ' ', false, nlohmann::json::error_handler_t::strict);
        body.push_back('\n');
        return QByteArray::fromStdString(body);
    } catch (const nlohmann::json::exception& error) {
        throw PlatformError(QString::fromUtf8(error.what()));
    }
}

} // namespace

void writeGalleryConfig(const QString& path, const nlohmann::json& config) {
    const QByteArray bytes = serialise(config);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        throw PlatformError(file.errorString());
    }
    file.write(bytes);
    if (!file.commit()) {
        throw PlatformError(file.errorString());
    }
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

nlohmann::json readGalleryConfigForChange(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw PlatformError(file.errorString());
    }
    const QByteArray bytes = file.readAll();
    nlohmann::json config;
    try {
        config = nlohmann::json::parse(bytes.cbegin(), bytes.cend());
    } catch (const nlohmann::json::exception& error) {
        throw PlatformError(QString::fromUtf8(error.what()));
    }
    if (!config.is_object()) {
        throw CompanionError(text("The Kelvane configuration is not valid JSON."));
    }
    return config;
}

FolderSummaries readFolderSummaries(const QString& path) {
    FolderSummaries summaries{text("No media folders selected"), text("Not configured")};
    const std::optional<nlohmann::json> stored = readJsonObjectFile(path);
    if (!stored) {
        return summaries;
    }
    const nlohmann::json& config = *stored;

    QStringList directories;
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
    if (const auto found = config.find("cookingDirectory"); found != config.end() && found->is_string()) {
        summaries.cooking = QString::fromStdString(found->get<std::string>());
    }
    return summaries;
}

nlohmann::json defaultGalleryConfig(const DefaultConfigInputs& inputs) {
    const std::string home = inputs.homeDirectory.toStdString();
    const std::string gallery = inputs.origins.galleryURL.toStdString();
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
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

} // namespace kelvane
