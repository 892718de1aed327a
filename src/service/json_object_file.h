#pragma once

#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

namespace kelvane {

// The top-level object of a JSON text; nothing when the text is not JSON, is nested deeper than
// maximumJsonDepth (bounded_json.h) or its top level is something else. For the files the application only
// reads, where every such problem means "no answer".
std::optional<nlohmann::json> parseJsonObject(const QByteArray& bytes);

// The same for a whole file; nothing as well when it cannot be read.
std::optional<nlohmann::json> readJsonObjectFile(const QString& path);

} // namespace kelvane
