#include "app/companion_controller.h"

#include <QDir>
#include <QPointer>

// The user's library: the folders the gallery serves, the gallery itself and the agent's logs.

namespace kelvane {

void CompanionController::chooseMediaFolder() {
    const QStringList chosen = config_.folderSummaries().mediaFolders;
    chooseFolder({.purpose = FolderPurpose::media,
                  .current = chosen.isEmpty() ? std::nullopt : std::optional(chosen.constLast())},
                 &GalleryConfigFile::addMediaFolder);
}

void CompanionController::chooseCookingFolder() {
    chooseFolder({.purpose = FolderPurpose::cooking, .current = config_.folderSummaries().cookingFolder},
                 &GalleryConfigFile::setCookingFolder);
}

void CompanionController::chooseFolder(const FolderRequest& request,
                                       void (GalleryConfigFile::*record)(const QString& folder) const) {
    const std::optional<QString> chosen = desktop_ ? desktop_->chooseFolderFor(request) : std::nullopt;
    if (!chosen) {
        return;
    }
    try {
        prepareLocalState();
        (config_.*record)(*chosen);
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
    try {
        agent_.openGallery(requestedURL.value_or(platform_.origins.galleryURL));
    } catch (const std::exception& error) {
        reportError(userFacingDescription(error));
    }
}

void CompanionController::openLogs() {
    const QString logs = layout().logsDirectory();
    QDir().mkpath(logs);
    if (desktop_) {
        desktop_->openFolder(logs);
    }
}

} // namespace kelvane
