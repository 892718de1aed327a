/*
 * Derives every path from the user's bases and uid without touching the disk. Data, config, cache,
 * updates and rollback paths nest under the application-support base; launch-agent and log paths
 * sit under the library base; installers under the caches base; and bundled files under the
 * optional resources base. Each getter builds on its parent's getter, so moving a directory moves
 * everything below it. The two legacy helpers stand apart: they start from a folder they are given
 * and do no cleaning.
 */
#include "service/companion_layout.h"

#include <QDir>
#include <utility>

namespace kelvane {

namespace {

// cleanPath removes the doubled slash that a base ending in '/' would give, along with any
// trailing slash: join("/a/b/", "cache") gives "/a/b/cache".
QString join(const QString& base, const QString& relativePath) {
    return QDir::cleanPath(base + QLatin1Char('/') + relativePath);
}

} // namespace

CompanionLayout::CompanionLayout(UserBases bases, std::uint32_t uid) : bases_(std::move(bases)), uid_(uid) {}

// The launchd domain of this user's session; uid 501, for example, gives "gui/501".
QString CompanionLayout::userDomain() const {
    return QStringLiteral("gui/") + QString::number(uid_);
}

// The job inside that domain: the domain, a slash, then agentLabel.
QString CompanionLayout::serviceTarget() const {
    return userDomain() + QLatin1Char('/') + agentLabel;
}

// Only cleaned, not joined, so a trailing slash or dot segment in the base is dropped.
QString CompanionLayout::homeDirectory() const {
    return QDir::cleanPath(bases_.home);
}

QString CompanionLayout::dataDirectory() const {
    return join(bases_.applicationSupport, QStringLiteral("Kelvane"));
}

QString CompanionLayout::configFile() const {
    return join(dataDirectory(), QStringLiteral("gallery.config.json"));
}

QString CompanionLayout::actionLockFile() const {
    return join(dataDirectory(), QStringLiteral(".action.lock"));
}

QString CompanionLayout::cacheDirectory() const {
    return join(dataDirectory(), QStringLiteral("cache"));
}

// Lives in the cache directory, so it moves with it.
QString CompanionLayout::keepJobsFile() const {
    return join(cacheDirectory(), QStringLiteral("keep-jobs.json"));
}

QString CompanionLayout::updatesDirectory() const {
    return join(dataDirectory(), QStringLiteral("Updates"));
}

QString CompanionLayout::approvedRestartMarkerFile() const {
    return join(updatesDirectory(), QStringLiteral("approved-restart.json"));
}

QString CompanionLayout::rollbackDirectory() const {
    return join(updatesDirectory(), QStringLiteral("last-agent"));
}

QString CompanionLayout::rollbackRuntimeDirectory() const {
    return join(rollbackDirectory(), QStringLiteral("runtime"));
}

QString CompanionLayout::rollbackAgentDirectory() const {
    return join(rollbackDirectory(), QStringLiteral("agent"));
}

QString CompanionLayout::rollbackNodeFile() const {
    return join(rollbackRuntimeDirectory(), QStringLiteral("bin/node"));
}

QString CompanionLayout::rollbackAgentFile() const {
    return join(rollbackAgentDirectory(), QStringLiteral("server.mjs"));
}

QString CompanionLayout::rollbackVersionFile() const {
    return join(rollbackDirectory(), QStringLiteral("version.txt"));
}

QString CompanionLayout::launchAgentsDirectory() const {
    return join(bases_.library, QStringLiteral("LaunchAgents"));
}

QString CompanionLayout::launchAgentFile() const {
    // The definition's file name is the label with ".plist" appended, inside LaunchAgents under
    // the library base.
    return join(launchAgentsDirectory(), agentLabel + QStringLiteral(".plist"));
}

QString CompanionLayout::logsDirectory() const {
    // Logs sit under the library base, not under the data directory.
    return join(bases_.library, QStringLiteral("Logs/Kelvane"));
}

QString CompanionLayout::agentLogFile() const {
    return join(logsDirectory(), QStringLiteral("agent.log"));
}

QString CompanionLayout::agentErrorLogFile() const {
    return join(logsDirectory(), QStringLiteral("agent.error.log"));
}

QString CompanionLayout::installerDirectory() const {
    // Installers go under the caches base, apart from the cache directory inside the data
    // directory.
    return join(bases_.caches, QStringLiteral("Kelvane/Installers"));
}

// Plain concatenation without cleanPath, so the result keeps legacyDirectory exactly as given, a
// trailing slash included.
QString CompanionLayout::legacyConfigFile(const QString& legacyDirectory) {
    return legacyDirectory + QStringLiteral("/gallery.config.json");
}

QString CompanionLayout::legacyCacheDirectory(const QString& legacyDirectory) {
    return legacyDirectory + QStringLiteral("/cache");
}

// Without a resources base there is no bundled file, so every bundled path below is empty in turn.
std::optional<QString> CompanionLayout::resource(const QString& relativePath) const {
    if (!bases_.resources) {
        return std::nullopt;
    }
    return join(*bases_.resources, relativePath);
}

std::optional<QString> CompanionLayout::resourceRuntimeDirectory() const {
    return resource(QStringLiteral("runtime"));
}

std::optional<QString> CompanionLayout::resourceAgentDirectory() const {
    return resource(QStringLiteral("agent"));
}

std::optional<QString> CompanionLayout::bundledNodeFile() const {
    return resource(QStringLiteral("runtime/bin/node"));
}

std::optional<QString> CompanionLayout::bundledAgentFile() const {
    return resource(QStringLiteral("agent/server.mjs"));
}

std::optional<QString> CompanionLayout::bundledOpenGalleryFile() const {
    return resource(QStringLiteral("agent/open-gallery.mjs"));
}

} // namespace kelvane
