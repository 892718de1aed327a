/*
 * Prepares the folders and configuration the agent needs, in a fixed order. The legacy folders are
 * computed once from the installed launch agent. Then the four folders are created, and a
 * configuration is made only when none exists. Last, the configuration is repaired and older Keep
 * state is adopted into the cache folder. The same legacy list drives both the configuration copy
 * and the Keep adoption.
 */
#include "state/local_state.h"

#include "state/file_operations.h"
#include "state/gallery_config.h"
#include "state/gallery_config_file.h"
#include "state/keep_state_adoption.h"
#include "state/legacy_directories.h"

#include <QFile>
#include <QFileInfo>

namespace kelvane {

namespace {

// Owner read and write only, the 0600 mode every configuration this code creates ends with.
constexpr QFileDevice::Permissions ownerReadWrite = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

void createConfiguration(const CompanionLayout& layout, const WebOrigins& origins,
                         const std::optional<QString>& computerName, const QStringList& legacyDirectories) {
    const QString configFile = layout.configFile();
    // The first legacy folder in the list that holds a configuration file wins, and its copy
    // replaces writing defaults.
    for (const QString& legacy : legacyDirectories) {
        const QString legacyConfig = CompanionLayout::legacyConfigFile(legacy);
        if (QFileInfo(legacyConfig).isFile()) {
            copyEntry(legacyConfig, configFile, ownerReadWrite);
            // The permissions are applied once more after the copy exists, and the function
            // returns without writing defaults.
            QFile::setPermissions(configFile, ownerReadWrite);
            return;
        }
    }
    // With no legacy configuration anywhere, defaults are written, each with a freshly made peer
    // id.
    writeGalleryConfig(configFile, defaultGalleryConfig(DefaultConfigInputs{
                                       .homeDirectory = layout.homeDirectory(),
                                       .computerName = computerName,
                                       .peerId = newPeerId(),
                                       .origins = origins,
                                   }));
    QFile::setPermissions(configFile, ownerReadWrite);
}

} // namespace

void prepareLocalState(const CompanionLayout& layout, const WebOrigins& origins,
                       const std::optional<QString>& computerName) {
    // Computed once and shared by the configuration copy and the Keep adoption below.
    const QStringList legacyDirectories = legacyStateDirectories(layout, readInstalledLaunchAgent(layout));

    createFolder(layout.dataDirectory());
    createFolder(layout.cacheDirectory());
    createFolder(layout.logsDirectory());
    createFolder(layout.launchAgentsDirectory());

    // An existing configuration is never replaced; it only goes through the repair below.
    if (!QFileInfo::exists(layout.configFile())) {
        createConfiguration(layout, origins, computerName, legacyDirectories);
    }

    // Both repairs from one reading and at most one writing; neither depends on the Keep state.
    GalleryConfigFile(layout.configFile()).repair(origins, layout.homeDirectory());
    adoptLegacyKeepState(layout.cacheDirectory(), legacyDirectories);
}

} // namespace kelvane
