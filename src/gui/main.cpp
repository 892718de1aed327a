/*
 * Starts the application. The warm-up object is created around the QApplication constructor. The
 * command-line links are handed to an already running instance when there is one. Otherwise the
 * app is built with its content view and shown with those links.
 */
#include "gui/content_view.h"
#include "gui/kelvane_app.h"
#include "gui/single_instance.h"
#include "gui/startup_warm_up.h"
#include "gui/widgets_desktop.h"
#include "gui/widgets_update_user_driver.h"
#include "updates/production_updater.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>

int main(int argc, char** argv) {
    kelvane::StartupWarmUp warmUp;
    QApplication application(argc, argv);
    warmUp.finish();
    QApplication::setApplicationName(QStringLiteral("Kelvane"));

    // The application has no options; what follows its name are links the desktop opened with it.
    const QStringList links = QApplication::arguments().mid(1);
    kelvane::SingleInstance instance(kelvane::SingleInstance::defaultFolder());
    // There are three outcomes. forwarded exits with 0, since another instance took the links.
    // failed prints the error to stderr, shows it in a dialog and exits with 1. first carries on.
    switch (instance.claim(links)) {
    case kelvane::SingleInstance::Claim::forwarded:
        return 0;
    case kelvane::SingleInstance::Claim::failed:
        std::fprintf(stderr, "kelvane: %s\n", qUtf8Printable(instance.error()));
        QMessageBox::critical(nullptr, QStringLiteral("Kelvane"), instance.error());
        return 1;
    case kelvane::SingleInstance::Claim::first:
        break;
    }

    // Declared before app, these are destroyed after it, so they outlive the app that holds them.
    kelvane::WidgetsDesktop desktop;
    kelvane::WidgetsUpdateUserDriver dialogs;
    kelvane::KelvaneMacApp app(
        kelvane::productionPlatform(), kelvane::productionUpdaterFactory(dialogs),
        [](kelvane::CompanionController& controller, kelvane::MacUpdateCoordinator& updates) {
            return std::make_unique<kelvane::ContentView>(controller, updates);
        },
        &desktop);
    // Later launches forwarded through the instance bring this window forward and open their
    // links.
    QObject::connect(&instance, &kelvane::SingleInstance::activationRequested, &app,
                     &kelvane::KelvaneMacApp::activate);
    app.show(links);
    return QApplication::exec();
}
