#include "app/companion_controller.h"

#include <QDir>
#include <QPointer>
#include <QUrl>

// The user's library: the folders the gallery serves, the gallery itself and the agent's logs.

namespace kelvane {

void CompanionController::chooseMediaFolder() {
    chooseFolder(&GalleryConfigFile::addMediaFolder);
}

void CompanionController::chooseCookingFolder() {
    chooseFolder(&GalleryConfigFile::setCookingFolder);
}

void CompanionController::chooseFolder(void (GalleryConfigFile::*record)(const QString& folder) const) {
    const std::optional<QString> chosen = desktop_ ? desktop_->chooseFolder() : std::nullopt;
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
    } catch (const NoDisplayError& error) {
        // Without a display the address is all we can give; the front end shows it (the command line
        // prints it).
        if (desktop_ == nullptr || !desktop_->openUrl(QUrl(error.address()))) {
            reportError(error.userFacingDescription());
        }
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
