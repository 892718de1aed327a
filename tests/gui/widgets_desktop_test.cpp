/*
 * Opens the real folder dialog through `WidgetsDesktop::chooseFolderFor` for each purpose, checks
 * its title and the folder it starts in, then cancels it. The dialog is modal and blocks the call.
 * A zero-delay timer queued before the call therefore runs inside the dialog's own event loop,
 * records the title and directory, and rejects the dialog, so the call returns no folder. Each row
 * runs in a temporary home, and a previous choice is created on disk only when the row says it
 * exists.
 */
#include "gui/widgets_desktop.h"
#include "support/temp_home.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QTimer>
#include <gtest/gtest.h>

namespace kelvane {
namespace {

struct FolderDialogCase {
    const char* name;
    FolderPurpose purpose;
    const char* current; // below the temp folder; nullptr: no choice yet
    bool currentExists;
    const char* title;
    bool opensInCurrent; // otherwise in the home folder
};

class FolderDialog : public ::testing::TestWithParam<FolderDialogCase> {};

// The real dialog, looked at while it is open and then cancelled.
TEST_P(FolderDialog, IsTitledForItsPurposeAndOpensInTheChoiceOrAtHome) {
    const FolderDialogCase& testCase = GetParam();
    testing::TempHome folders;
    std::optional<QString> current;
    if (testCase.current != nullptr) {
        // The previous choice is a path under the temporary home. When currentExists is false it
        // is left uncreated, so the CookingWhoseFolderIsGone row checks that the dialog falls back
        // to the home folder.
        current = folders.path() + QLatin1Char('/') + QLatin1String(testCase.current);
        if (testCase.currentExists) {
            ASSERT_TRUE(QDir().mkpath(*current));
        }
    }
    QString title;
    QString directory;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // When the active modal widget is not a file dialog, the failure is recorded and the
        // lambda returns without rejecting anything.
        if (dialog == nullptr) {
            ADD_FAILURE() << "no folder dialog open";
            return;
        }
        title = dialog->windowTitle();
        directory = dialog->directory().absolutePath();
        dialog->reject();
    });

    WidgetsDesktop desktop;
    // The timer fills title and directory before the rejected dialog lets this call return
    // nullopt, so the next two checks read finished values.
    EXPECT_EQ(desktop.chooseFolderFor({.purpose = testCase.purpose, .current = current}), std::nullopt);
    EXPECT_EQ(title, QString::fromUtf8(testCase.title));
    // Both sides are absolute paths, matching what the lambda read with absolutePath().
    EXPECT_EQ(directory, testCase.opensInCurrent ? QDir(*current).absolutePath() : QDir::homePath());
}

// The rows cover a first choice, a remembered folder that still exists, one that was removed, and
// a purpose with no name of its own.
INSTANTIATE_TEST_SUITE_P(Purposes, FolderDialog,
                         ::testing::Values(FolderDialogCase{"MediaFirstTime", FolderPurpose::media, nullptr,
                                                            false, "Choose a Media Folder", false},
                                           FolderDialogCase{"MediaAgain", FolderPurpose::media, "Series",
                                                            true, "Choose a Media Folder", true},
                                           FolderDialogCase{"CookingWhoseFolderIsGone",
                                                            FolderPurpose::cooking, "Recipes", false,
                                                            "Choose the Cooking Folder", false},
                                           FolderDialogCase{"CookingAgain", FolderPurpose::cooking, "Recipes",
                                                            true, "Choose the Cooking Folder", true},
                                           FolderDialogCase{"Unnamed", FolderPurpose::any, nullptr, false,
                                                            "Choose a Folder", false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace kelvane
