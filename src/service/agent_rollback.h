#pragma once

#include "service/companion_layout.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <optional>

namespace kelvane {

// Installs the launch agent for the given runtime, script and version, failing with what the install fails.
using AgentInstall = std::function<QCoro::Task<>(const QString& nodeFile, const QString& agentFile,
                                                 const QString& appVersion)>;

// Replaces the copy of the current agent kept in rollbackDirectory with a fresh one of the resource
// folder's "runtime" and "agent", then writes "version.txt" with `currentVersion`, last and atomically.
// Throws CompanionError when the resources are absent or incomplete (nothing touched), PlatformError
// with the platform's description when a file operation fails.
void prepareAgentRollback(const CompanionLayout& layout, const QString& currentVersion);

// When the copy is usable, has `install` run it in place with its own version and gives that version;
// absent, with nothing installed, otherwise. The copy stays where it is.
QCoro::Task<std::optional<QString>> restoreRollbackAgent(CompanionLayout layout, AgentInstall install);

} // namespace kelvane
