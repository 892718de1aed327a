/*
 * Adds the application's menu to a main window. Its actions call straight into the controller, the
 * update coordinator or the application. Menu roles let macOS move About, Quit and the other items
 * into its own application menu. The About box is built lazily and then reused, and the update
 * action's enabled state follows the coordinator's signal.
 */
#include "gui/application_menu.h"

#include "app/companion_controller.h"
#include "app/mac_update_coordinator.h"
#include "gui/symbol_icons.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>

namespace kelvane {

namespace {

constexpr int aboutIconSize = 64;

// Plain text keeps the version string from being read as markup. The box is parented to the
// window, so it is destroyed with it.
QMessageBox* aboutBox(QMainWindow& window, const CompanionController& controller) {
    auto* box =
        new QMessageBox(QMessageBox::NoIcon, QCoreApplication::translate("ApplicationMenu", "About Kelvane"),
                        QStringLiteral("Kelvane"), QMessageBox::Ok, &window);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(
        QCoreApplication::translate("ApplicationMenu", "Version %1").arg(controller.currentVersion()) +
        QLatin1Char('\n') + QCoreApplication::translate("ApplicationMenu", "Your private library companion"));
    box->setIconPixmap(applicationIconPicture(aboutIconSize, window.devicePixelRatioF()));
    return box;
}

} // namespace

QMenu* addApplicationMenu(QMainWindow& window, CompanionController& controller,
                          MacUpdateCoordinator& updates) {
    // Alt+K opens it where menus have mnemonics.
    QMenu* menu = window.menuBar()->addMenu(QCoreApplication::translate("ApplicationMenu", "&Kelvane"));

    // Built on first use, so that it costs nothing at start-up.
    QAction* aboutAction =
        menu->addAction(QCoreApplication::translate("ApplicationMenu", "About Kelvane"), &window,
                        [&window, &controller, about = QPointer<QMessageBox>()]() mutable {
                            // The QPointer turns null if the box is destroyed, and a new one is
                            // then built on the next use.
                            if (!about) {
                                about = aboutBox(window, controller);
                            }
                            // open shows the box window-modal without blocking in a nested event
                            // loop.
                            about->open();
                        });
    aboutAction->setMenuRole(QAction::AboutRole);

    // Stays enabled while the controller is busy: opening the gallery is always possible.
    QAction* openGallery = menu->addAction(
        QCoreApplication::translate("ApplicationMenu", "Open Gallery"), &controller, [&controller] {
            // Goes through startAction, like the window's gallery button.
            controller.startAction([](CompanionController& companion) { return companion.openGallery(); });
        });
    openGallery->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_G));
    openGallery->setMenuRole(QAction::ApplicationSpecificRole);

    menu->addSeparator();

    QAction* checkForUpdates =
        menu->addAction(QCoreApplication::translate("ApplicationMenu", "Check for Updates…"), &updates,
                        &MacUpdateCoordinator::checkForUpdates);
    checkForUpdates->setMenuRole(QAction::ApplicationSpecificRole);
    // Set once here; the connection below keeps it in step afterwards.
    checkForUpdates->setEnabled(updates.canCheckForUpdates());
    // The action is the context object, so the connection ends if the action is destroyed before
    // the coordinator.
    QObject::connect(
        &updates, &MacUpdateCoordinator::canCheckForUpdatesChanged, checkForUpdates,
        [checkForUpdates, &updates] { checkForUpdates->setEnabled(updates.canCheckForUpdates()); });

    menu->addSeparator();

    // With qApp as receiver, Quit ends the whole application's event loop, not just this window.
    QAction* quit = menu->addAction(QCoreApplication::translate("ApplicationMenu", "Quit"), qApp,
                                    &QCoreApplication::quit);
    quit->setShortcut(QKeySequence::Quit);
    quit->setMenuRole(QAction::QuitRole);
    return menu;
}

} // namespace kelvane
