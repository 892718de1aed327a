#include "gui/widgets_desktop.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QUrl>

namespace kelvane {

std::optional<QString> WidgetsDesktop::chooseFolder() {
    QFileDialog dialog;
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setLabelText(QFileDialog::Accept, QCoreApplication::translate("CompanionController", "Choose"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return QDir::cleanPath(QDir(dialog.selectedFiles().constFirst()).absolutePath());
}

void WidgetsDesktop::openFolder(const QString& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

bool WidgetsDesktop::openUrl(const QUrl& address) {
    return QDesktopServices::openUrl(address);
}

} // namespace kelvane
