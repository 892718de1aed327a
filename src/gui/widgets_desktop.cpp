/*
 * Implements the Desktop interface with Qt. chooseFolderFor runs a modal, folders-only QFileDialog
 * titled for the request's purpose. It returns the choice as a cleaned absolute path, or nothing
 * when the user cancels. Opening folders and links goes through QDesktopServices.
 */
#include "gui/widgets_desktop.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QUrl>

namespace kelvane {

namespace {

QString dialogTitle(FolderPurpose purpose) {
    switch (purpose) {
    case FolderPurpose::media:
        return QCoreApplication::translate("WidgetsDesktop", "Choose a Media Folder");
    case FolderPurpose::cooking:
        return QCoreApplication::translate("WidgetsDesktop", "Choose the Cooking Folder");
    // The generic purpose, and any value the switch does not name, fall through to the plain title
    // below.
    case FolderPurpose::any:
        break;
    }
    return QCoreApplication::translate("WidgetsDesktop", "Choose a Folder");
}

// The current choice when it is still there, otherwise the home folder; never the process's working folder.
QString startFolder(const std::optional<QString>& current) {
    // A missing value, an empty string, a path that no longer exists or a path to a file all fall
    // back to the home folder.
    if (current && !current->isEmpty() && QFileInfo(*current).isDir()) {
        return *current;
    }
    return QDir::homePath();
}

} // namespace

std::optional<QString> WidgetsDesktop::chooseFolder() {
    // An empty request gets whatever purpose and current folder FolderRequest defaults to.
    return chooseFolderFor({});
}

std::optional<QString> WidgetsDesktop::chooseFolderFor(const FolderRequest& request) {
    QFileDialog dialog(QApplication::activeWindow(), dialogTitle(request.purpose),
                       startFolder(request.current));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    // Uses the CompanionController translation context, so this label shares its translation with
    // the controller's own Choose text.
    dialog.setLabelText(QFileDialog::Accept, QCoreApplication::translate("CompanionController", "Choose"));
    // Cancelling, or accepting with nothing selected, yields no folder; exec blocks in a nested
    // event loop until then.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    // Resolves relative parts and trailing separators; for example /home/me/Media/../Music/
    // becomes /home/me/Music.
    return QDir::cleanPath(QDir(dialog.selectedFiles().constFirst()).absolutePath());
}

void WidgetsDesktop::openFolder(const QString& path) {
    // Unlike openUrl, the result of opening the folder is not passed back.
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

bool WidgetsDesktop::openUrl(const QUrl& address) {
    return QDesktopServices::openUrl(address);
}

} // namespace kelvane
