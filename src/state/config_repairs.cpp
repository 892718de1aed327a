/*
 * Two in-place repairs of a parsed configuration object, each returning whether it changed
 * anything so the caller can skip the write. The helpers read string lists and trimmed strings,
 * treating a missing key or a wrong type as absent, and compare a path's last component with
 * "Cooking" ignoring case.
 */
#include "state/config_repairs.h"

#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>

namespace kelvane {

namespace {

// Yields nothing when the key is missing, not an array, or holds any non-string element, so a
// mixed list such as ["/a", 3] counts as absent rather than partly read.
std::optional<QStringList> stringList(const nlohmann::json& config, const char* key) {
    const auto found = config.find(key);
    if (found == config.end() || !found->is_array()) {
        return std::nullopt;
    }
    QStringList values;
    for (const auto& element : *found) {
        if (!element.is_string()) {
            return std::nullopt;
        }
        values.append(QString::fromStdString(element.get<std::string>()));
    }
    return values;
}

QString trimmedString(const nlohmann::json& config, const char* key) {
    const auto found = config.find(key);
    if (found == config.end() || !found->is_string()) {
        return {};
    }
    return QString::fromStdString(found->get<std::string>()).trimmed();
}

nlohmann::json toJson(const QStringList& values) {
    nlohmann::json array = nlohmann::json::array();
    for (const QString& value : values) {
        array.push_back(value.toStdString());
    }
    return array;
}

// Trailing slashes are dropped first, keeping a lone "/": "/x/Cooking/" gives "Cooking", "/" gives
// an empty string, and a name without a slash comes back whole.
QString lastComponent(QString path) {
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

bool namedCooking(const QString& path) {
    return lastComponent(path).compare(QStringLiteral("Cooking"), Qt::CaseInsensitive) == 0;
}

} // namespace

bool repairGalleryDomainConfiguration(nlohmann::json& config, const WebOrigins& origins) {
    QStringList allowed = stringList(config, "allowedOrigins").value_or(QStringList());
    bool changed = false;
    for (const QString& required : {origins.galleryURL, origins.formerGalleryOrigin}) {
        if (!allowed.contains(required)) {
            allowed.append(required);
            changed = true;
        }
    }
    // An absent or malformed list starts empty, so both origins are appended and this write
    // replaces it; an intact list already holding both is written back unchanged and reports no
    // change.
    config["allowedOrigins"] = toJson(allowed);

    const QString gallery = trimmedString(config, "galleryURL");
    if (gallery.isEmpty() || gallery == origins.formerGalleryOrigin ||
        gallery == origins.retiredHostedOrigin) {
        config["galleryURL"] = origins.galleryURL.toStdString();
        changed = true;
    }
    return changed;
}

bool repairLegacyCookingDirectory(nlohmann::json& config, const QString& homeDirectory) {
    QStringList candidates = stringList(config, "directories").value_or(QStringList());
    candidates.append(homeDirectory + QStringLiteral("/Documents/cooking"));
    // A file that happens to be called "cooking" is no cooking folder.
    const auto found = std::find_if(candidates.cbegin(), candidates.cend(), [](const QString& candidate) {
        return namedCooking(candidate) && QFileInfo(candidate).isDir();
    });
    if (found == candidates.cend()) {
        return false;
    }

    const QString configured = trimmedString(config, "cookingDirectory");
    // A configured folder named Cooking is kept even when it does not exist; only an empty value
    // or one named otherwise is replaced.
    if (!configured.isEmpty() && namedCooking(configured)) {
        return false;
    }
    config["cookingDirectory"] = found->toStdString();
    return true;
}

} // namespace kelvane
