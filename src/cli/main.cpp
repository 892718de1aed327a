#include "app/companion_controller.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QTextStream>

// A headless front end over the same controller, for machines without a display: one refresh, then the
// state the window would show.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    kelvane::CompanionController controller(kelvane::productionPlatform());
    QCoro::waitFor(controller.refresh());

    QTextStream out(stdout);
    out << "Kelvane " << controller.currentVersion() << '\n'
        << "Status: " << kelvane::statusLabel(controller.status()) << '\n'
        << controller.summary() << '\n'
        << controller.detail() << '\n'
        << "Tailscale: " << controller.tailscaleSummary() << '\n'
        << "Media folders: " << controller.mediaFolderSummary() << '\n'
        << "Cooking folder: " << controller.cookingFolderSummary() << '\n'
        << "Configuration: " << controller.layout().configURL() << '\n'
        << "Launch agent: " << controller.layout().launchAgentURL() << '\n'
        << "Resources: " << controller.platform().bases.resources.value_or(QStringLiteral("(none)")) << '\n'
        << "launchctl: " << controller.platform().systemPaths.launchctl << '\n';
    return 0;
}
