#pragma once

#include "platform/platform.h"

#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <optional>

namespace kelvane {

// The agent's configuration file. The application owns only a few of its keys; every change reads the
// whole object, changes its keys and writes the whole object back, so the agent's own keys survive.

// Replaces the file atomically with `config` in its one text form (pretty-printed, keys sorted, plain
// "/", one trailing line feed). It may hold the agent's access token, so it is owner read/write only at
// every moment, from the temporary it is written to onwards (writePrivateFile). Throws PlatformError and
// leaves the old file in place when `config` cannot be represented in JSON or the file cannot be written.
void writeGalleryConfig(const QString& path, const nlohmann::json& config);

// Reads the file for a change. A read failure is raised as PlatformError with the system's reason; a text
// that is not JSON, or nested deeper than maximumJsonDepth, as CompanionError naming the file and where
// it is damaged; a top level that is not an object as CompanionError "The Kelvane configuration is not
// valid JSON.".
nlohmann::json readGalleryConfigForChange(const QString& path);

struct FolderSummaries {
    QString media;
    QString cooking;
    // The choices behind the texts, where a folder dialog opens next time.
    QStringList mediaFolders = {};
    std::optional<QString> cookingFolder = std::nullopt;
};

// The two texts the window shows for the library folders, and the folders; never fails.
FolderSummaries readFolderSummaries(const QString& path);

struct DefaultConfigInputs {
    QString homeDirectory;
    std::optional<QString> computerName;
    QString peerId; // a random UUID, lower case with hyphens
    WebOrigins origins;
};

// The seventeen keys a new configuration starts with.
nlohmann::json defaultGalleryConfig(const DefaultConfigInputs& inputs);

QString newPeerId();

} // namespace kelvane
