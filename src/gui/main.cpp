#include "app/companion_controller.h"
#include "gui/status_window.h"
#include "gui/widgets_desktop.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kelvane"));

    kelvane::CompanionController controller(kelvane::productionPlatform());
    kelvane::WidgetsDesktop desktop;
    controller.setDesktop(&desktop);
    kelvane::StatusWindow window(controller);
    window.show();
    // Starts once the window is on screen.
    controller.startAction(&kelvane::CompanionController::launch);
    return QApplication::exec();
}
