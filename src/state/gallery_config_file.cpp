/*
 * GalleryConfigFile reads the agent's configuration anew from path_ on every call. port and
 * folderSummaries read leniently and never throw, while damage reads strictly to explain a
 * failure. Each change method passes a lambda to the private change template, which reads the
 * object, applies the lambda and writes the whole object only when the lambda reports a change.
 */
#include "state/gallery_config_file.h"

#include "platform/errors.h"
#include "platform/file_system.h"
#include "service/companion_layout.h"
#include "service/json_object_file.h"
#include "state/config_repairs.h"

#include <QCoreApplication>
#include <QFile>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

namespace kelvane {

namespace {

int portValue(const nlohmann::json& port) {
    constexpr auto lowest = std::numeric_limits<int>::min();
    constexpr auto highest = std::numeric_limits<int>::max();
    if (port.is_number_integer()) {
        // Unsigned values above INT_MAX fall back; any value within int, negatives included, is
        // returned as it stands.
        if (port.is_number_unsigned()) {
            const auto value = port.get<std::uint64_t>();
            return value <= static_cast<std::uint64_t>(highest) ? static_cast<int>(value) : defaultAgentPort;
        }
        const auto value = port.get<std::int64_t>();
        return value >= lowest && value <= highest ? static_cast<int>(value) : defaultAgentPort;
    }
    if (port.is_number_float()) {
        const double value = port.get<double>();
        // A float counts only when finite, whole and within int: 8080.0 gives 8080, while 8080.5,
        // 1e12 and NaN give defaultAgentPort.
        if (std::isfinite(value) && std::trunc(value) == value && value >= lowest && value <= highest) {
            return static_cast<int>(value);
        }
    }
    return defaultAgentPort;
}

} // namespace

int GalleryConfigFile::port() const {
    const std::optional<QByteArray> bytes = readSmallFile(path_);
    if (!bytes) {
        return defaultAgentPort;
    }
    const std::optional<nlohmann::json> config = parseJsonObject(*bytes);
    if (!config) {
        return defaultAgentPort;
    }
    const auto port = config->find("port");
    return port == config->end() ? defaultAgentPort : portValue(*port);
}

FolderSummaries GalleryConfigFile::folderSummaries() const {
    // damage parses the whole file strictly, so a damaged file is caught here before the lenient
    // reader can show its fallback texts.
    if (damage()) {
        // Not "none selected": the choices are most likely still in the file.
        const QString unreadable = QCoreApplication::translate("GalleryConfig", "Could not be read");
        return FolderSummaries{unreadable, unreadable};
    }
    return readFolderSummaries(path_);
}

std::optional<QString> GalleryConfigFile::damage() const {
    if (!QFile::exists(path_)) {
        return std::nullopt;
    }
    try {
        readGalleryConfigForChange(path_);
    } catch (const std::exception& error) {
        return userFacingDescription(error);
    }
    return std::nullopt;
}

template <typename Change> void GalleryConfigFile::change(Change&& change) const {
    nlohmann::json config = readGalleryConfigForChange(path_);
    // A read failure propagates before the lambda runs, and a false result skips the write,
    // leaving the file's bytes as they were.
    if (change(config)) {
        writeGalleryConfig(path_, config);
    }
}

void GalleryConfigFile::addMediaFolder(const QString& folder) const {
    change([&folder](nlohmann::json& config) {
        nlohmann::json directories = nlohmann::json::array();
        // A stored list with any non-string entry is dropped, so ["/a", 3] becomes just the new
        // folder.
        if (const auto stored = config.find("directories");
            stored != config.end() && stored->is_array() &&
            std::all_of(stored->begin(), stored->end(),
                        [](const auto& entry) { return entry.is_string(); })) {
            directories = *stored;
        }
        const std::string chosen = folder.toStdString();
        if (std::find(directories.begin(), directories.end(), chosen) == directories.end()) {
            directories.push_back(chosen);
        }
        config["directories"] = std::move(directories);
        // Always reports a change, so the file is rewritten even when the folder was already
        // listed.
        return true;
    });
}

void GalleryConfigFile::setCookingFolder(const QString& folder) const {
    change([&folder](nlohmann::json& config) {
        config["cookingDirectory"] = folder.toStdString();
        return true;
    });
}

void GalleryConfigFile::repair(const WebOrigins& origins, const QString& homeDirectory) const {
    change([&](nlohmann::json& config) {
        // Both results are held in variables before combining, because galleryChanged ||
        // repairLegacyCookingDirectory(...) would skip the cooking repair whenever the gallery
        // repair changed something.
        const bool galleryChanged = repairGalleryDomainConfiguration(config, origins);
        const bool cookingChanged = repairLegacyCookingDirectory(config, homeDirectory);
        return galleryChanged || cookingChanged;
    });
}

} // namespace kelvane
