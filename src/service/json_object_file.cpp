/*
 * Reads bytes or a whole file as JSON through parseBoundedJson and keeps the result only when its
 * top level is an object. Every failure becomes an empty optional.
 */
#include "service/json_object_file.h"

#include "service/bounded_json.h"

#include <QFile>

namespace kelvane {

std::optional<nlohmann::json> parseJsonObject(const QByteArray& bytes) {
    std::variant<nlohmann::json, JsonDamage> parsed = parseBoundedJson(bytes);
    auto* document = std::get_if<nlohmann::json>(&parsed);
    // A null document means parseBoundedJson reported damage. A valid array or number at the top
    // is refused in the same way.
    if (document == nullptr || !document->is_object()) {
        return std::nullopt;
    }
    return std::move(*document);
}

std::optional<nlohmann::json> readJsonObjectFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return parseJsonObject(file.readAll());
}

} // namespace kelvane
