/*
 * Writes the two files a refresh inspects to find the companion installed: an empty JSON
 * configuration, and a serialized launch agent definition whose environment names this user's data
 * folder and the given version.
 */
#include "installed_companion.h"

#include "service/companion_layout.h"
#include "service/launch_agent_definition.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>

namespace kelvane::testing {

namespace {

void writeFile(const QString& path, const QByteArray& contents) {
    // Parent folders are created first so the write works in a fresh temp home; a failed open or a
    // short write throws, which fails the calling test.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(contents) != contents.size()) {
        throw std::runtime_error("could not write a test file");
    }
}

} // namespace

void writeInstalledCompanion(const UserBases& bases, std::uint32_t uid, const QString& version) {
    const CompanionLayout layout(bases, uid);
    writeFile(layout.configFile(), "{}\n");
    const EnvironmentOverrides environment{{QStringLiteral("KELVANE_DATA_DIR"), layout.dataDirectory()},
                                           {QStringLiteral("KELVANE_APP_VERSION"), version}};
    writeFile(layout.launchAgentFile(), serializeLaunchAgentDefinition(makeLaunchAgentDefinition(
                                            layout, QStringLiteral("/opt/runtime/bin/node"),
                                            QStringLiteral("/opt/agent/server.mjs"), environment)));
}

} // namespace kelvane::testing
