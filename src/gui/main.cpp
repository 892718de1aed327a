#include "app/companion_controller.h"
#include "gui/status_window.h"
#include "gui/widgets_desktop.h"

#include <QApplication>
#include <QTimer>

namespace {

// Runs once the window is on screen: the first refresh always completes before an approved update is
// finished.
QCoro::Task<> launchTask(kelvane::CompanionController& controller) {
    co_await controller.refresh();
    co_await controller.finishApprovedUpdateIfNeeded();
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kelvane"));

    kelvane::CompanionController controller(kelvane::productionPlatform());
    kelvane::WidgetsDesktop desktop;
    controller.setDesktop(&desktop);
    kelvane::StatusWindow window(controller);
    window.show();
    QTimer::singleShot(0, &controller, [&controller] { launchTask(controller); });
    return QApplication::exec();
}
