#include "app/companion_controller.h"

#include <QDir>
#include <QPointer>
#include <QUrl>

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

void CompanionController::chooseFolder(const FolderRequest& request, FolderRecord record) {
    const std::optional<QString> chosen = desktop_ ? desktop_->chooseFolderFor(request) : std::nullopt;
    if (!chosen) {
        return;
    }
    std::optional<UserActionLockHold> hold;
    try {
        hold = tryHoldUserActionLock(actionLock_);
    } catch (const std::exception& error) {
        reportError(userFacingDescription(error));
        return;
    }
    if (!hold) {
        startAction([record, folder = *chosen](CompanionController& companion) {
            return companion.recordFolderOnceFree(record, folder);
        });
        return;
    }
    if (!recordFolder(record, *chosen)) {
        return;
    }
    // The agent reads its folders when it starts. The restart runs after this returns, so the window
    // shows the new choice first; the lock stays held until it has finished.
    startAction([hold = std::make_shared<UserActionLockHold>(std::move(*hold))](
                    CompanionController& companion) { return companion.restartForFolderChoice(hold); });
}

bool CompanionController::recordFolder(FolderRecord record, const QString& folder) {
    try {
        prepareLocalState();
        (config_.*record)(folder);
    } catch (const std::exception& error) {
        reportError(userFacingDescription(error));
        return false;
    }
    loadFolderSummaries();
    return true;
}

QCoro::Task<> CompanionController::recordFolderOnceFree(FolderRecord record, QString folder) {
    const QPointer<CompanionController> self(this);
    setBusy(true);
    std::optional<UserActionLockHold> hold;
    std::optional<QString> failure;
    try {
        hold = co_await holdActionLock();
    } catch (const std::exception& error) {
        failure = userFacingDescription(error);
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        reportError(*failure);
        // The waiting line gives way to what is true now.
        co_await refresh();
        if (self) {
            setBusy(false);
        }
        co_return;
    }
    if (!recordFolder(record, folder)) {
        setBusy(false);
        co_return;
    }
    co_await installAndStart();
}

QCoro::Task<> CompanionController::restartForFolderChoice(std::shared_ptr<UserActionLockHold> hold) {
    // The hold lives in this routine's frame, so the lock is given back only once the restart has ended.
    co_await installAndStart();
    hold.reset();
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
