/*
 * Records the user's folder choices in the gallery configuration and then restarts the agent so it
 * picks them up. A choice arrives from the desktop's folder picker. It goes through one
 * read-modify-write of the configuration file, with a small update function that differs per
 * folder kind. On success the folder summaries are reloaded before the restart begins.
 */
#include "app/companion_controller.h"
#include "state/gallery_config.h"

namespace kelvane {

void CompanionController::chooseMediaFolder() {
    // Stored directories are kept only when they form an array of strings; anything else starts an
    // empty list. A repeat is not added: with ["/a"], choosing "/a" leaves ["/a"], while choosing
    // "/b" gives ["/a", "/b"].
    chooseFolder([](nlohmann::json& config, const QString& path) {
        nlohmann::json directories = nlohmann::json::array();
        if (const auto stored = config.find("directories");
            stored != config.end() && stored->is_array() &&
            std::all_of(stored->begin(), stored->end(),
                        [](const auto& entry) { return entry.is_string(); })) {
            directories = *stored;
        }
        const std::string chosen = path.toStdString();
        if (std::find(directories.begin(), directories.end(), chosen) == directories.end()) {
            directories.push_back(chosen);
        }
        config["directories"] = std::move(directories);
    });
}

void CompanionController::chooseCookingFolder() {
    // The cooking folder is a single value, so a new choice replaces the old one.
    chooseFolder(
        [](nlohmann::json& config, const QString& path) { config["cookingDirectory"] = path.toStdString(); });
}

void CompanionController::chooseFolder(
    const std::function<void(nlohmann::json& config, const QString& path)>& update) {
    // Without a desktop nothing can be chosen, so the method returns as if the user cancelled.
    const std::optional<QString> chosen = desktop_ ? desktop_->chooseFolder() : std::nullopt;
    if (!chosen) {
        return;
    }
    // Any failure while preparing, reading, updating or writing is reported, and the agent is then
    // not restarted.
    try {
        prepareLocalState();
        nlohmann::json config = readGalleryConfigForChange(layout_.configFile());
        update(config, *chosen);
        writeConfig(config);
    } catch (const std::exception& error) {
        reportError(userFacingDescription(error));
        return;
    }
    loadFolderSummaries();
    // The agent reads its folders at start; the restart runs on after this returns, so the window shows the
    // new choice at once.
    installAndStart();
}

} // namespace kelvane
