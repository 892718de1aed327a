#pragma once

#include "platform/platform.h"

#include <QString>
#include <cstdint>
#include <optional>

namespace kelvane {

// Every file and folder the application and its background agent share, computed on each use from the
// per-user bases. Paths are plain absolute file-system paths without a trailing "/". Nothing here touches
// the disk.
// The agent's port when its configuration names no usable one.
inline constexpr int defaultAgentPort = 47821;

class CompanionLayout {
public:
    static inline const QString agentLabel = QStringLiteral("com.fennmoor.kelvane-agent");

    CompanionLayout(UserBases bases, std::uint32_t uid);

    const UserBases& bases() const { return bases_; }
    std::uint32_t uid() const { return uid_; }

    QString userDomain() const;    // gui/<uid>
    QString serviceTarget() const; // gui/<uid>/<agentLabel>

    QString homeDirectory() const;
    QString dataDirectory() const;
    QString configFile() const;
    QString actionLockFile() const; // the per-user lock (user_action_lock.h)
    QString cacheDirectory() const;
    QString keepJobsFile() const;
    QString updatesDirectory() const;
    QString approvedRestartMarkerFile() const;
    QString rollbackDirectory() const;
    QString rollbackRuntimeDirectory() const;
    QString rollbackAgentDirectory() const;
    QString rollbackNodeFile() const;
    QString rollbackAgentFile() const;
    QString rollbackVersionFile() const;
    QString launchAgentsDirectory() const;
    QString launchAgentFile() const;
    QString logsDirectory() const;
    QString agentLogFile() const;
    QString agentErrorLogFile() const;
    QString installerDirectory() const;

    // Where an older, developer-run agent kept its configuration and its cache, below one of its folders.
    static QString legacyConfigFile(const QString& legacyDirectory);
    static QString legacyCacheDirectory(const QString& legacyDirectory);

    std::optional<QString> resourceRuntimeDirectory() const;
    std::optional<QString> resourceAgentDirectory() const;
    std::optional<QString> bundledNodeFile() const;
    std::optional<QString> bundledAgentFile() const;
    std::optional<QString> bundledOpenGalleryFile() const;

private:
    std::optional<QString> resource(const QString& relativePath) const;

    UserBases bases_;
    std::uint32_t uid_;
};

} // namespace kelvane
