#include "app/companion_controller.h"
#include "service/launch_agent_definition.h"
#include "service/process_runner.h"
#include "state/gallery_config.h"

#include <QDir>
#include <QPointer>
#include <algorithm>

// The user's library: the folders the gallery serves, the gallery itself and the agent's logs.

namespace kelvane {

void CompanionController::chooseMediaFolder() {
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
    chooseFolder(
        [](nlohmann::json& config, const QString& path) { config["cookingDirectory"] = path.toStdString(); });
}

void CompanionController::chooseFolder(
    const std::function<void(nlohmann::json& config, const QString& path)>& update) {
    const std::optional<QString> chosen = desktop_ ? desktop_->chooseFolder() : std::nullopt;
    if (!chosen) {
        return;
    }
    try {
        prepareLocalState();
        nlohmann::json config = readGalleryConfigForChange(layout_.configFile());
        update(config, *chosen);
        writeGalleryConfig(layout_.configFile(), config);
    } catch (const std::exception& error) {
        reportError(userFacingDescription(error));
        return;
    }
    loadFolderSummaries();
    // The agent reads its folders when it starts. The restart runs after this returns, so the window
    // shows the new choice first.
    startAction(&CompanionController::installAndStart);
}

QCoro::Task<> CompanionController::openGallery(std::optional<QString> requestedURL) {
    if (!installed_) {
        const QPointer<CompanionController> self(this);
        const bool succeeded = co_await installAndStartReportingSuccess();
        // A failed installation has said why already; the gallery would only fail after it.
        if (!self || !succeeded || !installed_) {
            co_return;
        }
    }
    const std::optional<QString> runtime = layout_.bundledNodeFile();
    const std::optional<QString> script = layout_.bundledOpenGalleryFile();
    if (!runtime || !script) {
        reportError(tr("The companion runtime is missing. Reinstall Kelvane for Mac."));
        co_return;
    }
    const EnvironmentOverrides environment =
        runtimeEnvironment(layout_, platform_.systemPaths.tailscaleCandidates, currentVersion());
    const ProcessResult result =
        runChildProcess(*runtime, {*script, requestedURL.value_or(platform_.origins.galleryURL)},
                        galleryOpenerLimit(timeLimits_.galleryOpener), environment);
    if (result.status != 0) {
        reportError(result.error.isEmpty() ? tr("The gallery could not be opened.") : result.error);
    }
}

void CompanionController::openLogs() {
    const QString logs = layout_.logsDirectory();
    QDir().mkpath(logs);
    if (desktop_) {
        desktop_->openFolder(logs);
    }
}

} // namespace kelvane
