#include "app/companion_controller.h"

#include <QCoreApplication>
#include <QTextStream>

namespace {

void printState(const kelvane::CompanionController& controller) {
    QTextStream out(stdout);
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
}

} // namespace

// A headless front end over the same controller, for machines without a display. `kelvane-cli` runs the
// start-up refresh and prints the state the window would show; `kelvane-cli install` then runs Install &
// Start.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (!arguments.isEmpty() && arguments != QStringList{QStringLiteral("install")}) {
        QTextStream(stderr) << "Usage: kelvane-cli [install]\n";
        return 64;
    }
    const bool install = !arguments.isEmpty();

    kelvane::CompanionController controller(kelvane::productionPlatform());
    controller.startAction([install](kelvane::CompanionController& companion) -> QCoro::Task<> {
        co_await companion.launch();
        if (install) {
            co_await companion.installAndStart();
        }
    });
    QObject::connect(&controller, &kelvane::CompanionController::actionsFinished, &application,
                     &QCoreApplication::quit);
    QCoreApplication::exec();

    if (controller.showingError()) {
        QTextStream(stderr) << controller.errorMessage() << '\n';
    }
    printState(controller);
    return controller.showingError() ? 1 : 0;
}
