#include "app/companion_controller.h"

#include <QCoreApplication>
#include <QTextStream>

// A headless front end over the same controller, for machines without a display.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    kelvane::CompanionController controller(kelvane::productionPlatform());
    controller.loadFolderSummaries();

    QTextStream out(stdout);
    out << "Kelvane " << controller.currentVersion() << '\n'
        << controller.summary() << '\n'
        << controller.detail() << '\n'
        << "Media folders: " << controller.mediaFolderSummary() << '\n'
        << "Cooking folder: " << controller.cookingFolderSummary() << '\n'
        << "Configuration: " << controller.layout().configURL() << '\n'
        << "Launch agent: " << controller.layout().launchAgentURL() << '\n'
        << "Resources: " << controller.platform().bases.resources.value_or(QStringLiteral("(none)")) << '\n'
        << "launchctl: " << controller.platform().systemPaths.launchctl << '\n';
    return 0;
}
