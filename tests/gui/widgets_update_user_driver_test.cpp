/*
 * Drives `WidgetsUpdateUserDriver`'s questions, notices and progress dialog through their real
 * widgets. A question returns a `QCoro::Task<bool>` that stays pending while its non-modal box is
 * shown. The test presses a named button, sends Escape, or dismisses the interface, and only then
 * waits for the task's answer. Notices show one OK box that is deleted after it is answered. The
 * progress dialog is reused between updates and is hidden by dismissal or by an error. Every
 * question uses the same update item, version 2.1.0 with release notes.
 */
#include "gui/widgets_update_user_driver.h"
#include "support/task_wait.h"
#include "window_scene.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <gtest/gtest.h>

namespace kelvane {
namespace {

// Only the release notes are added to the test item from updateTo; FoundUpdateShowsItsReleaseNotes
// reads them back as the box's informative text.
UpdateItem withNotes() {
    UpdateItem item = testing::updateTo(QStringLiteral("2.1.0"));
    item.releaseNotesText = QStringLiteral("Faster thumbnails.");
    return item;
}

// A single namespace-scope item, built during static initialisation before any test runs, is
// shared by every question.
const UpdateItem update = withNotes();

using Question = QCoro::Task<bool> (WidgetsUpdateUserDriver::*)(const UpdateItem&);

struct QuestionCase {
    const char* name;
    Question ask;
    QString text;
    QString answer; // the button pressed; empty: the box is closed with Escape
    bool accepted;
};

class UpdateQuestion : public ::testing::TestWithParam<QuestionCase> {
protected:
    QWidget window;
    // The driver is given the window as its parent. The window is declared first, so it is
    // constructed before the driver and destroyed after it.
    WidgetsUpdateUserDriver driver{&window};
};

TEST_P(UpdateQuestion, AnswersWithTheButtonPressed) {
    const QuestionCase& question = GetParam();
    // Calling through the member pointer starts the question and leaves its task pending, so the
    // box is open for the test to inspect and answer.
    QCoro::Task<bool> answer = (driver.*question.ask)(update);
    QMessageBox* box = driver.message();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_FALSE(box->isModal()) << "the window stays usable while the question waits";
    EXPECT_EQ(box->text(), question.text);
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Kelvane"));
    ASSERT_EQ(box->buttons().size(), 2);

    // An empty answer closes the box with Escape instead of pressing a button; the EscapeOnFound
    // row expects that to count as a no.
    if (question.answer.isEmpty()) {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(box, &escape);
    } else {
        QAbstractButton* button = testing::findButton(*box, question.answer);
        ASSERT_NE(button, nullptr);
        button->click();
    }
    // waitForTask runs until the coroutine finishes, so the answer is read only after the click or
    // key has been handled.
    EXPECT_EQ(testing::waitForTask(std::move(answer)), question.accepted);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, UpdateQuestion,
    ::testing::Values(
        QuestionCase{"InstallUpdate", &WidgetsUpdateUserDriver::askToInstallUpdate,
                     QStringLiteral("Kelvane 2.1.0 is available."), QStringLiteral("Install Update"), true},
        QuestionCase{"RemindMeLater", &WidgetsUpdateUserDriver::askToInstallUpdate,
                     QStringLiteral("Kelvane 2.1.0 is available."), QStringLiteral("Remind Me Later"), false},
        QuestionCase{"EscapeOnFound", &WidgetsUpdateUserDriver::askToInstallUpdate,
                     QStringLiteral("Kelvane 2.1.0 is available."), QString(), false},
        QuestionCase{"InstallAndRelaunch", &WidgetsUpdateUserDriver::askToInstallAndRelaunch,
                     QStringLiteral("Kelvane 2.1.0 is ready to install."),
                     QStringLiteral("Install and Relaunch"), true},
        QuestionCase{"Later", &WidgetsUpdateUserDriver::askToInstallAndRelaunch,
                     QStringLiteral("Kelvane 2.1.0 is ready to install."), QStringLiteral("Later"), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UpdateDialogs, FoundUpdateShowsItsReleaseNotes) {
    WidgetsUpdateUserDriver driver;
    QCoro::Task<bool> answer = driver.askToInstallUpdate(update);
    ASSERT_NE(driver.message(), nullptr);
    EXPECT_EQ(driver.message()->informativeText(), QStringLiteral("Faster thumbnails."));
    // Dismissing while the question is still open ends it, and the pending task then resolves to
    // false.
    driver.dismissUpdateInterface();
    EXPECT_FALSE(testing::waitForTask(std::move(answer))) << "a dismissed question is a no";
}

TEST(UpdateDialogs, DownloadProgressMovesUntilDismissed) {
    WidgetsUpdateUserDriver driver;
    // A total of -1 means the size is not known yet; a maximum of 0 makes QProgressDialog show a
    // busy bar instead of a percentage.
    driver.showDownloadProgress(0, -1);
    QProgressDialog* progress = driver.progressDialog();
    ASSERT_NE(progress, nullptr);
    EXPECT_TRUE(progress->isVisible());
    EXPECT_EQ(progress->maximum(), 0) << "a size not known yet shows a moving bar";

    driver.showDownloadProgress(512, 2048);
    EXPECT_EQ(driver.progressDialog(), progress);
    // 512 of 2048 is a quarter, so value times four equals the maximum on any scale the dialog
    // uses, such as 25 of 100 or 512 of 2048.
    EXPECT_EQ(progress->value() * 4, progress->maximum());

    driver.dismissUpdateInterface();
    // The pointer taken before dismissal is still read here, so the dialog is hidden rather than
    // deleted.
    EXPECT_FALSE(progress->isVisible());
}

struct NoticeCase {
    const char* name;
    void (*show)(WidgetsUpdateUserDriver& driver);
    QString text;
    QString details;
};

class UpdateNotice : public ::testing::TestWithParam<NoticeCase> {};

TEST_P(UpdateNotice, ShowsItsWordsWithOneOkButton) {
    WidgetsUpdateUserDriver driver;
    // Progress is put up first, so each notice is checked while a download dialog is also showing.
    driver.showDownloadProgress(10, 100);
    GetParam().show(driver);
    QMessageBox* box = driver.message();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->text(), GetParam().text);
    EXPECT_EQ(box->informativeText(), GetParam().details);
    ASSERT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(testing::shownText(box->buttons().front()), QStringLiteral("OK"));
    box->buttons().front()->click();
    // The answered box is deleted later, so deferred deletions are flushed before message() is
    // expected to be null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(driver.message(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Notices, UpdateNotice,
    ::testing::Values(
        NoticeCase{"NoUpdateFound",
                   [](WidgetsUpdateUserDriver& driver) { driver.showNoUpdateFound(QStringLiteral("2.0.0")); },
                   QStringLiteral("You're up to date."),
                   QStringLiteral("Kelvane 2.0.0 is the newest version available.")},
        NoticeCase{"UpdateError",
                   [](WidgetsUpdateUserDriver& driver) {
                       // The error text passes through unchanged as the box's informative text.
                       driver.showUpdateError(QStringLiteral("The archive's signature is not valid."));
                   },
                   QStringLiteral("The update could not be completed."),
                   QStringLiteral("The archive's signature is not valid.")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UpdateDialogs, AnErrorEndsTheProgress) {
    WidgetsUpdateUserDriver driver;
    driver.showDownloadProgress(10, 100);
    QProgressDialog* progress = driver.progressDialog();
    driver.showUpdateError(QStringLiteral("The network connection was lost."));
    // The progress pointer taken before the error is still read, so the error must hide the
    // dialog, not destroy it.
    EXPECT_FALSE(progress->isVisible());
}

} // namespace
} // namespace kelvane
