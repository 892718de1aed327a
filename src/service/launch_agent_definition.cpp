/*
 * Builds the background agent's launchd definition in three chained steps. runtimeEnvironment
 * gathers the variables, makeLaunchAgentDefinition packs them with the runtime, script and log
 * paths, and serializeLaunchAgentDefinition writes the eight launchd keys as an XML property list.
 * Each libplist node made here is handed into the dictionary or array it is set in, so the single
 * PropertyList root frees the whole tree at once.
 */
#include "service/launch_agent_definition.h"

#include "platform/executables.h"
#include "service/property_list.h"

#include <utility>

namespace kelvane {

namespace {

plist_t newString(const QString& value) {
    // toUtf8 yields a temporary that lives to the end of the full expression, and plist_new_string
    // copies the text before it is released.
    return plist_new_string(value.toUtf8().constData());
}

void setItem(plist_t dictionary, const char* key, plist_t item) {
    plist_dict_set_item(dictionary, key, item);
}

} // namespace

EnvironmentOverrides runtimeEnvironment(const CompanionLayout& layout, const QStringList& tailscaleCandidates,
                                        const QString& appVersion) {
    EnvironmentOverrides environment{
        {QStringLiteral("KELVANE_CONFIG"), layout.configFile()},
        {QStringLiteral("KELVANE_DATA_DIR"), layout.dataDirectory()},
        {QStringLiteral("KELVANE_APP_VERSION"), appVersion},
        {QStringLiteral("PATH"), agentSearchPath},
    };
    // Only the first candidate that firstExecutable accepts is used. When there is none, the
    // variable is left out rather than set to an empty value.
    if (const std::optional<QString> tailscale = firstExecutable(tailscaleCandidates)) {
        environment.insert(QStringLiteral("KELVANE_TAILSCALE_CLI"), *tailscale);
    }
    return environment;
}

LaunchAgentDefinition makeLaunchAgentDefinition(const CompanionLayout& layout, const QString& runtime,
                                                const QString& script, EnvironmentOverrides environment) {
    return LaunchAgentDefinition{
        .label = CompanionLayout::agentLabel,
        .programArguments = {runtime, script},
        .environmentVariables = std::move(environment),
        .standardOutPath = layout.agentLogFile(),
        .standardErrorPath = layout.agentErrorLogFile(),
    };
}

QByteArray serializeLaunchAgentDefinition(const LaunchAgentDefinition& definition) {
    const PropertyList root(plist_new_dict());

    plist_t arguments = plist_new_array();
    for (const QString& argument : definition.programArguments) {
        plist_array_append_item(arguments, newString(argument));
    }
    plist_t environment = plist_new_dict();
    for (auto entry = definition.environmentVariables.cbegin();
         entry != definition.environmentVariables.cend(); ++entry) {
        // The temporary UTF-8 key lives through the call, and libplist copies the key into the
        // dictionary.
        setItem(environment, entry.key().toUtf8().constData(), newString(entry.value()));
    }

    setItem(root.get(), "Label", newString(definition.label));
    setItem(root.get(), "ProgramArguments", arguments);
    setItem(root.get(), "EnvironmentVariables", environment);
    // RunAtLoad starts the agent as soon as launchd loads the definition, and KeepAlive has
    // launchd start it again whenever it exits.
    setItem(root.get(), "RunAtLoad", plist_new_bool(1));
    setItem(root.get(), "KeepAlive", plist_new_bool(1));
    setItem(root.get(), "ProcessType", newString(QStringLiteral("Background")));
    setItem(root.get(), "StandardOutPath", newString(definition.standardOutPath));
    setItem(root.get(), "StandardErrorPath", newString(definition.standardErrorPath));
    // If xmlPropertyList throws, the const PropertyList root still frees the whole tree as the
    // exception leaves this function.
    return xmlPropertyList(root.get());
}

} // namespace kelvane
