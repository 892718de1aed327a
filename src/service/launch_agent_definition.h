#pragma once

#include "platform/child_process.h"
#include "platform/platform.h"
#include "service/companion_layout.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace kelvane {

inline const QString agentSearchPath =
    QStringLiteral("/usr/local/bin:/opt/homebrew/bin:/usr/bin:/bin:/usr/sbin:/sbin");

// The variables the agent and the open-gallery script run with: four entries, and a fifth,
// KELVANE_TAILSCALE_CLI, when one of `tailscaleCandidates` is an executable file at the time of the call.
// `appVersion` is the version the agent must report (the caller resolves an absent one to its own
// current version).
EnvironmentOverrides runtimeEnvironment(const CompanionLayout& layout, const QStringList& tailscaleCandidates,
                                        const QString& appVersion);

// The launchd definition of the background agent, as the eight entries it is written with.
struct LaunchAgentDefinition {
    QString label;
    QStringList programArguments; // runtime, script
    EnvironmentOverrides environmentVariables;
    QString standardOutPath;
    QString standardErrorPath;
};

LaunchAgentDefinition makeLaunchAgentDefinition(const CompanionLayout& layout, const QString& runtime,
                                                const QString& script, EnvironmentOverrides environment);

// The definition as an XML property list; throws PlatformError when it cannot be serialised.
QByteArray serializeLaunchAgentDefinition(const LaunchAgentDefinition& definition);

} // namespace kelvane
