#include "service/json_object_file.h"

#include <QFile>

namespace kelvane {

std::optional<nlohmann::json> parseJsonObject(const QByteArray& bytes) {
    nlohmann::json document = nlohmann::json::parse(bytes.cbegin(), bytes.cend(), nullptr, false);
    if (!document.is_object()) {
        return std::nullopt;
    }
    return document;
}

std::optional<nlohmann::json> readJsonObjectFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return parseJsonObject(file.readAll());
}

} // namespace kelvane
