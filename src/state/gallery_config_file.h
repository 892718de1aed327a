#pragma once

#include "platform/platform.h"
#include "state/gallery_config.h"

#include <QString>
#include <optional>

namespace kelvane {

// The agent's configuration file, "gallery.config.json": the one place the application reads or changes
// it. Every change reads the whole object, changes the application's keys and writes the whole object back
// (writeGalleryConfig), so the agent's own keys survive.
class GalleryConfigFile {
public:
    explicit GalleryConfigFile(QString path) : path_(std::move(path)) {}

    const QString& path() const { return path_; }

    // The integral "port", or defaultAgentPort when the file is missing, damaged, too large or the value is
    // not an integer within the range of int. Never fails.
    int port() const;

    // The two texts the window shows for the library folders, or "Could not be read" for both when the file
    // is there but damaged; never fails.
    FolderSummaries folderSummaries() const;

    // Why the file that is there cannot be read: the sentence naming the file and, for damaged JSON, the
    // line and column. Nothing when it is missing (it is written afresh) or can be read.
    std::optional<QString> damage() const;

    // A folder choice: the media folder joins "directories" (once; a list that is not all strings starts
    // over), the cooking folder replaces "cookingDirectory". Errors of reading for a change
    // (readGalleryConfigForChange) and of writing are raised; the file then keeps its contents.
    void addMediaFolder(const QString& folder) const;
    void setCookingFolder(const QString& folder) const;

    // The repairs of config_repairs.h, both from one reading; the file is written once when either changed
    // something and not at all otherwise. Errors as for a folder choice.
    void repair(const WebOrigins& origins, const QString& homeDirectory) const;

private:
    template <typename Change> void change(Change&& change) const;

    QString path_;
};

} // namespace kelvane
