#include "app/companion_controller.h"
#include "app/ui/status_window.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kelvane"));

    kelvane::CompanionController controller(kelvane::productionPlatform());
    kelvane::StatusWindow window(controller);
    window.show();
    // The launch task: the first refresh runs once the window is on screen.
    QTimer::singleShot(0, &controller, [&controller] { controller.refresh(); });
    return QApplication::exec();
}
