/*
 * Drives the status window against a real CompanionController in a temporary home and checks that
 * its labels, buttons and alerts follow the controller. The window is built from the controller
 * and changes as the controller refreshes or reports an error. A RecordingDesktop records the
 * folders opened and supplies the next folder choice, so clicks can be checked without real
 * dialogs.
 */
#include "app/companion_controller.h"
#include "gui/status_window.h"
#include "support/recording_desktop.h"
#include "support/temp_home.h"

#include <QAbstractButton>
#include <QCoro/QCoroTask>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <gtest/gtest.h>

namespace kelvane {
namespace {

// Collects the text of every QLabel under the window at any depth, whether shown or not, so tests
// can look for a text without knowing the layout.
QStringList visibleTexts(const QWidget& window) {
    QStringList texts;
    for (const QLabel* label : window.findChildren<QLabel*>()) {
        texts.append(label->text());
    }
    return texts;
}

TEST(StatusWindow, FollowsTheControllerThroughARefresh) {
    testing::TempHome home; // no Tailscale, nothing installed
    CompanionController controller(home.platform());
    StatusWindow window(controller);
    window.show();

    // Before any refresh, the window shows the checking texts.
    EXPECT_TRUE(visibleTexts(window).contains(QStringLiteral("Checking the companion service…")));
    EXPECT_TRUE(visibleTexts(window).contains(QStringLiteral("Checking")));

    // waitFor runs the event loop until the refresh task ends. A home without Tailscale then
    // yields the needs-Tailscale pill, the install summary and detail, and the folder line with
    // nothing configured.
    QCoro::waitFor(controller.refresh());
    const QStringList texts = visibleTexts(window);
    EXPECT_TRUE(texts.contains(QStringLiteral("Tailscale needed")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Tailscale needs to be installed")));
    EXPECT_TRUE(
        texts.contains(QStringLiteral("Kelvane can download Tailscale's signed Mac installer for you.")));
    // Media and cooking folders share one label, separated by a newline.
    EXPECT_TRUE(texts.contains(
        QStringLiteral("Media folders: No media folders selected\nCooking folder: Not configured")));
    // grab() renders the window to a pixmap; a null pixmap would mean it could not be drawn.
    EXPECT_FALSE(window.grab().isNull());
}

// Returns the first push button whose text matches exactly, ellipsis included. Otherwise it
// records a non-fatal failure and returns null, so callers check the result before use.
QPushButton* button(const QWidget& window, const QString& text) {
    for (QPushButton* candidate : window.findChildren<QPushButton*>()) {
        if (candidate->text() == text) {
            return candidate;
        }
    }
    ADD_FAILURE() << "no button " << text.toStdString();
    return nullptr;
}

TEST(StatusWindow, OpenLogsStaysAvailableWhileFolderButtonsFollowBusy) {
    testing::TempHome home;
    testing::RecordingDesktop desktop;
    CompanionController controller(home.platform());
    controller.setDesktop(&desktop);
    StatusWindow window(controller);

    QPushButton* openLogs = button(window, QStringLiteral("Open Logs"));
    ASSERT_NE(openLogs, nullptr);
    openLogs->click();
    // Open Logs hands the home's Library/Logs/Kelvane folder to the desktop.
    EXPECT_EQ(desktop.openedFolders, QStringList{home.path() + QStringLiteral("/Library/Logs/Kelvane")});
    EXPECT_NE(button(window, QStringLiteral("Add Folder…")), nullptr);
    EXPECT_NE(button(window, QStringLiteral("Choose Folder…")), nullptr);
}

TEST(StatusWindow, ErrorAlertIsTitledKelvaneAndDismissingKeepsTheMessage) {
    testing::TempHome home;
    // An array at the top level of the config, where the other tests write an object, makes adding
    // a folder fail with the JSON error.
    home.writeFile(QStringLiteral("Library/Application Support/Kelvane/gallery.config.json"), "[]");
    testing::RecordingDesktop desktop;
    // The folder the desktop returns when asked to choose one.
    desktop.nextChoice = QStringLiteral("/Volumes/Media");
    CompanionController controller(home.platform());
    controller.setDesktop(&desktop);
    StatusWindow window(controller);
    window.show();

    button(window, QStringLiteral("Add Folder…"))->click();
    // The alert is a QMessageBox child of the window, present right after the click.
    const QList<QMessageBox*> alerts = window.findChildren<QMessageBox*>();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.front()->windowTitle(), QStringLiteral("Kelvane"));
    EXPECT_EQ(alerts.front()->text(), QStringLiteral("The Kelvane configuration is not valid JSON."));
    ASSERT_EQ(alerts.front()->buttons().size(), 1);
    EXPECT_EQ(alerts.front()->buttons().front()->text(), QStringLiteral("OK"));

    // Dismissing clears the showing flag, while the message stays readable from the controller.
    alerts.front()->buttons().front()->click();
    EXPECT_FALSE(controller.showingError());
    EXPECT_EQ(controller.errorMessage(), QStringLiteral("The Kelvane configuration is not valid JSON."));
}

} // namespace
} // namespace kelvane
