/*
 * Checks the single error alert the window shows when a controller action fails. The ErrorAlert
 * fixture writes "[]" as the gallery configuration and primes the desktop picker. raise() then
 * triggers the invalidConfiguration error by adding a media folder. Tests read the alert through
 * the view's alert(), which exists hidden before any error.
 */
#include "gui/library_folders_box.h"
#include "window_scene.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <gtest/gtest.h>

namespace kelvane {
namespace {

const QString invalidConfiguration = QStringLiteral("The Kelvane configuration is not valid JSON.");

// An alert raised the way a user meets it: a folder choice over a damaged configuration.
class ErrorAlert : public ::testing::Test {
protected:
    ErrorAlert() {
        // The controller rejects this content with invalidConfiguration once a folder choice
        // touches the configuration.
        scene.home.writeFile(QStringLiteral("Library/Application Support/Kelvane/gallery.config.json"), "[]");
        scene.desktop.nextChoice = QStringLiteral("/Volumes/Media");
    }

    QMessageBox* raise() {
        scene.view->libraryFoldersBox()->addMediaFolderButton()->click();
        return scene.view->alert();
    }

    testing::WindowScene scene;
};

TEST_F(ErrorAlert, IsTitledKelvaneWithOneOkButton) {
    ASSERT_FALSE(scene.view->alert()->isVisible());
    QMessageBox* alert = raise();
    ASSERT_TRUE(alert->isVisible());
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("Kelvane"));
    EXPECT_EQ(alert->text(), invalidConfiguration);
    ASSERT_EQ(alert->buttons().size(), 1);
    EXPECT_EQ(testing::shownText(alert->buttons().front()), QStringLiteral("OK"));
    // RejectRole marks the only button as a dismissal rather than an acceptance.
    EXPECT_EQ(alert->buttonRole(alert->buttons().front()), QMessageBox::RejectRole);
}

TEST_F(ErrorAlert, SecondErrorWhileOpenReplacesTheText) {
    QMessageBox* alert = raise();
    ASSERT_EQ(alert->text(), invalidConfiguration);
    // The restart marker's folder is taken by a file, so approving a restart fails with its own words.
    scene.home.writeFile(QStringLiteral("Library/Application Support/Kelvane/Updates"), "a file");
    // Fails because the Updates folder path is now a file, giving an error that differs from the
    // first.
    scene.controller->markApprovedUpdateRestart();
    ASSERT_NE(scene.controller->errorMessage(), invalidConfiguration);

    EXPECT_EQ(alert->text(), scene.controller->errorMessage());
    EXPECT_TRUE(alert->isVisible());
    // The second error rewrites the open box instead of stacking a new one.
    EXPECT_EQ(scene.view->findChildren<QMessageBox*>().size(), 1);
}

struct DismissCase {
    const char* name;
    void (*dismiss)(QMessageBox& alert);
};

// Inherits the fixture's scene and raise() while adding a parameter, so one body runs for each way
// of closing the alert.
class ErrorAlertDismissal : public ErrorAlert, public ::testing::WithParamInterface<DismissCase> {};

TEST_P(ErrorAlertDismissal, ClearsShowingErrorButKeepsTheMessage) {
    QMessageBox* alert = raise();
    ASSERT_TRUE(scene.controller->showingError());
    GetParam().dismiss(*alert);

    EXPECT_FALSE(alert->isVisible());
    EXPECT_FALSE(scene.controller->showingError());
    // Closing clears only the showing flag; the last message stays readable on the controller.
    EXPECT_EQ(scene.controller->errorMessage(), invalidConfiguration);

    // The next error opens it again.
    raise();
    EXPECT_TRUE(alert->isVisible());
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ErrorAlertDismissal,
    ::testing::Values(DismissCase{"OkButton", [](QMessageBox& alert) { alert.buttons().front()->click(); }},
                      DismissCase{"Escape",
                                  [](QMessageBox& alert) {
                                      // Sent straight to the box, so it does not depend on which
                                      // window has focus.
                                      QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                                      QApplication::sendEvent(&alert, &escape);
                                  }}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace kelvane
