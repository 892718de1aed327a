#include "app/companion_controller.h"
#include "cli/command_line.h"
#include "cli/command_runner.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

// A headless front end over the same controller as the window, for a computer that serves the gallery
// without a screen and for scripts. Every command runs the controller's own operations.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);

    kelvane::CompanionController controller(kelvane::productionPlatform());
    const kelvane::cli::ParsedCommandLine parsed = kelvane::cli::parseCommandLine(
        QCoreApplication::arguments().mid(1), controller.currentVersion(), QDir::currentPath());
    if (!parsed.request) {
        out << parsed.answer.standardOutput;
        err << parsed.answer.standardError;
        return parsed.answer.exitStatus;
    }
    return kelvane::cli::runCommand(*parsed.request, controller, out, err);
}
