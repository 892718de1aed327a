/*
 * Reads the installed launch agent definition back from disk and answers ownership and version
 * questions from it. readInstalledLaunchAgent keeps only the program arguments and the
 * environment, each parsed into a typed view or left absent. The other functions take its optional
 * result, so a missing or damaged file yields false or nothing instead of an error.
 */
#include "service/launch_agent_reader.h"

#include "platform/file_system.h"
#include "service/property_list.h"

#include <QFileInfo>

namespace kelvane {

namespace {

bool sameText(const QString& left, const QString& right) {
    // Both sides are put in decomposed form first, so the same path written with precomposed or
    // decomposed accented letters compares equal.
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
    // root is null when the bytes fail the property-list checks or libplist builds nothing; a top
    // level that is an array or a string is refused as well.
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
    // Index 1 is the script, because makeLaunchAgentDefinition writes the runtime at index 0 and
    // the script after it.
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

} // namespace kelvane
