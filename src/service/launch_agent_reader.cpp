#include "service/launch_agent_reader.h"

#include "service/json_object_file.h"
#include "service/property_list.h"

#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace kelvane {

namespace {

// Far above any real definition or configuration; keeps a stray huge file from being read into memory.
constexpr qint64 maximumFileSize = 16 * 1024 * 1024;

std::optional<QByteArray> readSmallFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > maximumFileSize) {
        return std::nullopt;
    }
    QByteArray bytes = file.read(maximumFileSize + 1);
    if (bytes.size() > maximumFileSize || file.error() != QFileDevice::NoError) {
        return std::nullopt;
    }
    return bytes;
}

bool sameText(const QString& left, const QString& right) {
    return left.normalized(QString::NormalizationForm_D) == right.normalized(QString::NormalizationForm_D);
}

} // namespace

std::optional<QString> InstalledLaunchAgentDefinition::environmentValue(const QString& name) const {
    if (!environmentVariables) {
        return std::nullopt;
    }
    const auto value = environmentVariables->constFind(name);
    return value == environmentVariables->cend() ? std::nullopt : std::optional<QString>(*value);
}

std::optional<InstalledLaunchAgentDefinition> readInstalledLaunchAgent(const CompanionLayout& layout) {
    const std::optional<QByteArray> bytes = readSmallFile(layout.launchAgentFile());
    if (!bytes) {
        return std::nullopt;
    }
    const PropertyList root = parsePropertyList(*bytes);
    if (root == nullptr || plist_get_node_type(root.get()) != PLIST_DICT) {
        return std::nullopt;
    }
    return InstalledLaunchAgentDefinition{
        .programArguments = stringArray(plist_dict_get_item(root.get(), "ProgramArguments")),
        .environmentVariables = stringDictionary(plist_dict_get_item(root.get(), "EnvironmentVariables")),
    };
}

bool companionOwnsLaunchAgent(const CompanionLayout& layout,
                              const std::optional<InstalledLaunchAgentDefinition>& definition) {
    if (!QFileInfo(layout.configFile()).isFile() || !definition) {
        return false;
    }
    const std::optional<QStringList>& arguments = definition->programArguments;
    if (!arguments || arguments->size() < 2 ||
        !arguments->at(1).endsWith(QStringLiteral("/agent/server.mjs"))) {
        return false;
    }
    const std::optional<QString> dataDirectory =
        definition->environmentValue(QStringLiteral("KELVANE_DATA_DIR"));
    return dataDirectory && sameText(*dataDirectory, layout.dataDirectory());
}

std::optional<QString>
installedServiceVersion(const std::optional<InstalledLaunchAgentDefinition>& definition) {
    return definition ? definition->environmentValue(QStringLiteral("KELVANE_APP_VERSION")) : std::nullopt;
}

int currentPort(const CompanionLayout& layout) {
    const std::optional<QByteArray> bytes = readSmallFile(layout.configFile());
    if (!bytes) {
        return defaultAgentPort;
    }
    const std::optional<nlohmann::json> config = parseJsonObject(*bytes);
    if (!config) {
        return defaultAgentPort;
    }
    const auto port = config->find("port");
    if (port == config->end()) {
        return defaultAgentPort;
    }
    constexpr auto lowest = std::numeric_limits<int>::min();
    constexpr auto highest = std::numeric_limits<int>::max();
    if (port->is_number_integer()) {
        if (port->is_number_unsigned()) {
            const auto value = port->get<std::uint64_t>();
            return value <= static_cast<std::uint64_t>(highest) ? static_cast<int>(value) : defaultAgentPort;
        }
        const auto value = port->get<std::int64_t>();
        return value >= lowest && value <= highest ? static_cast<int>(value) : defaultAgentPort;
    }
    if (port->is_number_float()) {
        const double value = port->get<double>();
        if (std::isfinite(value) && std::trunc(value) == value && value >= lowest && value <= highest) {
            return static_cast<int>(value);
        }
    }
    return defaultAgentPort;
}

} // namespace kelvane
