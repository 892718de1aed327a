/*
 * Runs the command-line update check end to end, below its entry point. checkForUpdates drives an
 * AppcastUpdater that linuxUpdater builds from a LoopbackRelease's settings. That release serves a
 * published archive and its signature. A TerminalUpdateUserDriver answers the updater and writes
 * to two in-memory streams. Each test publishes a release, blocks on the task with waitForTask,
 * then checks the outcome, the printed and error text, the installation's current target and the
 * programs the relauncher recorded.
 */
#include "app/companion_controller.h"
#include "cli/update_check.h"
#include "loopback_release.h"
#include "scripted_user_driver.h"
#include "support/task_wait.h"
#include "support/temp_home.h"
#include "tar_builder.h"
#include "updates/appcast_updater.h"

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>

namespace kelvane::cli {
namespace {

using namespace std::chrono_literals;

// `kelvane-cli check-for-updates` end to end below its main: the coordinator over the Linux updater, a
// signed update on a loopback server, a portable installation in a temporary folder, and the terminal's
// answers.
class CliUpdateCheck : public ::testing::Test {
protected:
    // Returns a factory rather than an updater because checkForUpdates hands over the delegate
    // only when it builds the updater. The driver is captured by reference, so it must outlive the
    // factory; fixture members and test locals do for the length of a test.
    UpdaterFactory linuxUpdater(UpdateUserDriver& driver) {
        return [this, &driver](UpdaterDelegate& delegate) {
            return std::make_unique<AppcastUpdater>(release.settings(), delegate, driver, relauncher);
        };
    }

    // Uses the fixture's driver, which answers yes without a terminal, and blocks until the
    // check's task ends.
    UpdateCheckOutcome check() {
        return testing::waitForTask(checkForUpdates(controller, linuxUpdater(userDriver), userDriver));
    }

    // Declared before controller because members are built in declaration order, and the
    // controller's platform comes from home.
    testing::TempHome home;
    // The controller reports 1.0.0, the version the installation starts at. So a published 2.1.0
    // counts as newer, and a published 1.0.0 does not.
    CompanionController controller{home.platform(QStringLiteral("1.0.0"))};
    testing::LoopbackRelease release;
    // A reference into release, so it is declared after release and is valid only while release
    // lives.
    const testing::InstallationRoot& installation = release.installation;
    testing::RecordingRelauncher relauncher;
    QString printed;
    QString complaints;
    // The streams write into printed and complaints, which are declared first so the strings exist
    // before the streams bind to them.
    QTextStream out{&printed};
    QTextStream err{&complaints};
    // answerYes true with interactive false lets the fixture's checks install without any prompt.
    TerminalUpdateUserDriver userDriver{out, err, /*answerYes=*/true, /*interactive=*/false};
};

TEST_F(CliUpdateCheck, YesInstallsTheUpdateAndRelaunchesIntoIt) {
    const QByteArray archive = testing::makeTar(testing::installationEntries("2.1.0"));
    // The signature covers exactly the bytes published, so verification accepts the archive.
    release.publish("2.1.0", archive, release.key.sign(archive));

    const UpdateCheckOutcome outcome = check();
    EXPECT_FALSE(outcome.failed) << complaints.toStdString();
    EXPECT_TRUE(printed.contains(QStringLiteral("Kelvane 2.1.0 is available.\nFaster start-up.\n")))
        << printed.toStdString();
    EXPECT_TRUE(printed.contains(QStringLiteral("Kelvane 2.1.0 is downloaded and verified.\n")));
    // A successful install moves the current target from versions/1.0.0 to the new version's
    // folder.
    EXPECT_EQ(installation.currentTarget(), QStringLiteral("versions/2.1.0"));
    EXPECT_EQ(relauncher.programs, QStringList{installation.program()});
    // The approved-restart marker is left in the controller's layout when the relaunch was agreed
    // to.
    EXPECT_TRUE(QFile::exists(controller.layout().approvedRestartMarkerFile()));
}

TEST_F(CliUpdateCheck, WithoutATerminalOrYesNothingIsInstalled) {
    // Writes to the same printed and complaints streams as the fixture's driver, but never answers
    // yes.
    TerminalUpdateUserDriver unattended{out, err, /*answerYes=*/false, /*interactive=*/false};
    const QByteArray archive = testing::makeTar(testing::installationEntries("2.1.0"));
    release.publish("2.1.0", archive, release.key.sign(archive));

    const UpdateCheckOutcome outcome =
        testing::waitForTask(checkForUpdates(controller, linuxUpdater(unattended), unattended));
    EXPECT_FALSE(outcome.failed);
    EXPECT_TRUE(printed.contains(QStringLiteral("Kelvane 2.1.0 is available.\n")));
    // Instead of installing, the check prints how to install on the next run.
    EXPECT_TRUE(printed.contains(QStringLiteral("Run kelvane-cli check-for-updates --yes to install it.\n")));
    EXPECT_EQ(installation.currentTarget(), QStringLiteral("versions/1.0.0"));
    EXPECT_TRUE(relauncher.programs.isEmpty());
}

TEST_F(CliUpdateCheck, NothingNewerSaysSo) {
    const QByteArray archive = testing::makeTar(testing::installationEntries("1.0.0"));
    release.publish("1.0.0", archive, release.key.sign(archive));

    const UpdateCheckOutcome outcome = check();
    EXPECT_FALSE(outcome.failed);
    // Compares the whole output, so nothing beyond this one line may be printed.
    EXPECT_EQ(printed, QStringLiteral("Kelvane 1.0.0 is the newest version available.\n"));
}

// Automatic checks are on in the settings, yet a command checks only because it was asked to, once.
TEST_F(CliUpdateCheck, AsksTheFeedOnceAndNeverInTheBackground) {
    // Publishing the running version means no download or install step runs.
    const QByteArray archive = testing::makeTar(testing::installationEntries("1.0.0"));
    release.publish("1.0.0", archive, release.key.sign(archive));

    check();

    // Counts only feed requests; a second one would mean the updater also checked on its own.
    EXPECT_EQ(std::count_if(release.server.requests().begin(), release.server.requests().end(),
                            [](const auto& request) { return request.target == "/appcast.xml"; }),
              1);
}

// A rejected update fails the command; its reason is printed once, on standard error.
TEST_F(CliUpdateCheck, ATamperedArchiveFailsWithItsReasonOnce) {
    const QByteArray archive = testing::makeTar(testing::installationEntries("2.1.0"));
    QByteArray tampered = archive;
    // Flips the lowest bit of the middle byte, so a 1024-byte archive differs at byte 512 from
    // what was signed.
    tampered[tampered.size() / 2] = static_cast<char>(tampered[tampered.size() / 2] ^ 0x01);
    // Serves the altered bytes with the original's signature, so verification must reject them.
    release.publish("2.1.0", tampered, release.key.sign(archive));

    const UpdateCheckOutcome outcome = check();
    EXPECT_TRUE(outcome.failed);
    // The driver already wrote the reason to err, so the outcome carries none left to print.
    EXPECT_FALSE(outcome.unreportedError.has_value()) << "the updater's error dialog already said why";
    EXPECT_FALSE(complaints.isEmpty());
    // One newline means the reason appeared once, not repeated by the command as well.
    EXPECT_EQ(complaints.count('\n'), 1) << complaints.toStdString();
    EXPECT_EQ(installation.currentTarget(), QStringLiteral("versions/1.0.0"));
    EXPECT_TRUE(relauncher.programs.isEmpty());
}

TEST_F(CliUpdateCheck, ABuildWithoutUpdateSettingsSaysItCannotUpdate) {
    const UpdateCheckOutcome outcome = testing::waitForTask(checkForUpdates(
        controller,
        [this](UpdaterDelegate& delegate) {
            // An empty feed address and key, with no installation, give the updater nothing to
            // update from; settingsFile sits under the release's settings folder.
            return std::make_unique<AppcastUpdater>(
                AppcastUpdaterSettings{.feedAddress = {},
                                       .publicKey = {},
                                       .runningVersion = QStringLiteral("1.0.0"),
                                       .installation = std::nullopt,
                                       .programName = QStringLiteral("kelvane"),
                                       .settingsFile =
                                           release.settingsFolder.path() + QStringLiteral("/k.conf")},
                delegate, userDriver, relauncher);
        },
        userDriver));
    EXPECT_TRUE(outcome.failed);
    // Unlike a rejected archive, this failure comes back unprinted, for the caller to report.
    EXPECT_EQ(outcome.unreportedError, QStringLiteral("This build of Kelvane does not update itself."));
}

} // namespace
} // namespace kelvane::cli
