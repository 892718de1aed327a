#include "app/companion_controller.h"
#include "gui/content_view.h"
#include "gui/widgets_desktop.h"
#include "gui/widgets_update_user_driver.h"
#include "updates/mac_update_coordinator.h"
#include "updates/production_updater.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kelvane"));

    kelvane::CompanionController controller(kelvane::productionPlatform());
    kelvane::WidgetsDesktop desktop;
    controller.setDesktop(&desktop);
    kelvane::WidgetsUpdateUserDriver updateDialogs;
    kelvane::MacUpdateCoordinator updates(&controller, kelvane::productionUpdaterFactory(updateDialogs));
    kelvane::ContentView window(controller, updates);
    window.setWindowTitle(QStringLiteral("Kelvane"));
    window.show();
    // Starts once the window is on screen.
    controller.startAction(&kelvane::CompanionController::launch);
    return QApplication::exec();
}
