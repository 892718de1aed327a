#include "app/companion_controller.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QTextStream>

// A headless front end over the same controller, for machines without a display. `kelvane-cli` refreshes
// and prints the state the window would show; `kelvane-cli install` first runs Install & Start.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (!arguments.isEmpty() && arguments != QStringList{QStringLiteral("install")}) {
        err << "Usage: kelvane-cli [install]\n";
        return 64;
    }

    kelvane::CompanionController controller(kelvane::productionPlatform());
    QCoro::waitFor(controller.refresh());
    if (!arguments.isEmpty()) {
        QCoro::waitFor(controller.installAndStart());
    }
    if (controller.showingError()) {
        err << controller.errorMessage() << '\n';
    }

    out << "Kelvane " << controller.currentVersion() << '\n'
        << "Status: " << kelvane::statusLabel(controller.status()) << '\n'
        << controller.summary() << '\n'
        << controller.detail() << '\n'
        << "Tailscale: " << controller.tailscaleSummary() << '\n'
        << "Media folders: " << controller.mediaFolderSummary() << '\n'
        << "Cooking folder: " << controller.cookingFolderSummary() << '\n'
        << "Configuration: " << controller.layout().configFile() << '\n'
        << "Launch agent: " << controller.layout().launchAgentFile() << '\n'
        << "Resources: " << controller.platform().bases.resources.value_or(QStringLiteral("(none)")) << '\n'
        << "launchctl: " << controller.platform().systemPaths.launchctl << '\n';
    return controller.showingError() ? 1 : 0;
}
