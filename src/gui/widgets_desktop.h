#pragma once

#include "platform/desktop.h"

namespace kelvane {

// The desktop as Qt's widgets and desktop services provide it.
class WidgetsDesktop : public Desktop {
public:
    std::optional<QString> chooseFolder() override;
    // The desktop's own folder dialog where it has one (through xdg-desktop-portal on Linux desktops that
    // run it), opened in the current choice or the home folder, in front of the window.
    std::optional<QString> chooseFolderFor(const FolderRequest& request) override;
    void openFolder(const QString& path) override;
    bool openUrl(const QUrl& address) override;
};

} // namespace kelvane
