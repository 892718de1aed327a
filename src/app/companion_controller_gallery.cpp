/*
 * Opens the gallery by running the bundled runtime on the bundled open-gallery script, installing
 * the companion first when it is not installed. It also opens the logs folder through the desktop.
 */
#include "app/companion_controller.h"

#include <QDir>

namespace kelvane {

QCoro::Task<> CompanionController::openGallery(std::optional<QString> requestedURL) {
    // The install reports its own failure, so when the companion is still not installed the
    // gallery is not tried.
    if (!installed_) {
        co_await installAndStart();
        if (!installed_) {
            co_return;
        }
    }
    const std::optional<QString> runtime = layout_.bundledNodeFile();
    const std::optional<QString> script = layout_.bundledOpenGalleryFile();
    if (!runtime || !script) {
        reportError(tr("The companion runtime is missing. Reinstall Kelvane for Mac."));
        co_return;
    }
    // The requested address falls back to the platform's gallery address, and the child is limited
    // by the gallery opener time limit.
    const ProcessResult result = run(*runtime, {*script, requestedURL.value_or(platform_.origins.galleryURL)},
                                     galleryOpenerLimit(), runtimeEnvironment());
    if (result.status != 0) {
        // A non-zero exit is reported with the child's own error text, or a generic sentence when
        // it gave none.
        reportError(result.error.isEmpty() ? tr("The gallery could not be opened.") : result.error);
    }
}

void CompanionController::openLogs() {
    const QString logs = layout_.logsDirectory();
    // The folder is created first, so the file browser can open it even before the agent has
    // written any logs.
    QDir().mkpath(logs);
    if (desktop_) {
        desktop_->openFolder(logs);
    }
}

} // namespace kelvane
