#pragma once

#include "platform/desktop.h"

namespace kelvane {

// The desktop as Qt's widgets and desktop services provide it.
class WidgetsDesktop : public Desktop {
public:
    std::optional<QString> chooseFolder() override;
    void openFolder(const QString& path) override;
    bool openUrl(const QUrl& address) override;
};

} // namespace kelvane
