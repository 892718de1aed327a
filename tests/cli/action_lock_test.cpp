/*
 * Runs real kelvane-cli processes side by side for one private user to check the action lock kept
 * in the data folder's .action.lock file. The CliTogether fixture writes a configuration that
 * holds only a free loopback port, and skips the test when no private mount namespace can be made.
 * Each test starts its commands through CliUser::start, with the FakeTailscale program's folder
 * mounted over /usr/local/bin, and collects them with CliUser::finish. Both processes are started
 * before either is waited on, so their runs overlap. A LockHolder takes the lock from outside the
 * CLI to force a wait, and filesBelow takes before-and-after snapshots of the home folder to show
 * that status and logs write nothing.
 */
#include "cli_run.h"
#include "support/fake_tailscale.h"
#include "support/free_port.h"
#include "support/lock_holder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <string>

namespace kelvane::testing {
namespace {

// The exact line a command prints on standard output when it has to wait for the lock. Tests count
// its occurrences to tell how many commands waited.
const QString waitingLine = QStringLiteral("Waiting for another Kelvane action to finish…\n");

// True only when the configuration file opens and its raw bytes contain the folder path wrapped in
// double quotes. It is a substring search, not a JSON parse, so the quoted path counts wherever it
// appears. A missing file gives false.
bool configNames(const CliUser& user, const QString& folder) {
    QFile config(user.configFile());
    return config.open(QIODevice::ReadOnly) && config.readAll().contains(('"' + folder + '"').toUtf8());
}

// Two front ends at once on a machine with Tailscale connected: the real agent under the launchctl
// stand-in, each command a real kelvane-cli.
class CliTogether : public ::testing::Test {
protected:
    // Every command here needs /usr/local/bin replaced, so the test is skipped when unshare cannot
    // make a private mount namespace. The data folder is made first so the configuration can be
    // written into it. The configuration holds only the port that freeLoopbackPort returns.
    void SetUp() override {
        if (const auto reason = mountNamespaceUnavailableReason()) {
            GTEST_SKIP() << reason->toStdString();
        }
        QDir().mkpath(user_.dataFolder());
        QFile config(user_.configFile());
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write(QByteArray("{\"port\": ") + QByteArray::number(freeLoopbackPort()) + "}\n");
    }

    // The folder that holds the FakeTailscale program. It is passed to CliUser::start to be
    // bind-mounted over /usr/local/bin.
    QString tailscaleFolder() const { return QFileInfo(tailscale_.program()).path(); }
    // The file the LockHolder locks. The waiting test can only see a wait if the CLI locks this
    // same file.
    QString lockFile() const { return user_.dataFolder() + QStringLiteral("/.action.lock"); }

    CliUser user_;
    FakeTailscale tailscale_;
};

// Each command's read-change-write of the configuration and its restart happen while the other waits, so
// no folder is lost and neither command fails.
TEST_F(CliTogether, TwoAddMediaFolderAtOnceKeepBothFolders) {
    // Both rounds share this folder, so the second round runs against the configuration and agent
    // that the first round left.
    const QTemporaryDir folders;
    for (int round = 1; round <= 2; ++round) {
        const QString first = folders.path() + QStringLiteral("/media-%1-a").arg(round);
        const QString second = folders.path() + QStringLiteral("/media-%1-b").arg(round);
        QDir().mkpath(first);
        QDir().mkpath(second);
        // Both processes are started before either is waited on, so their runs overlap. The lock
        // has to serialize each command's read, change, write and restart so that neither folder
        // is lost.
        const auto one = user_.start({QStringLiteral("add-media-folder"), first}, tailscaleFolder());
        const auto other = user_.start({QStringLiteral("add-media-folder"), second}, tailscaleFolder());
        const CliOutcome oneOutcome = CliUser::finish(*one);
        const CliOutcome otherOutcome = CliUser::finish(*other);

        EXPECT_EQ(oneOutcome.exitStatus, 0) << oneOutcome.standardError.toStdString();
        EXPECT_EQ(otherOutcome.exitStatus, 0) << otherOutcome.standardError.toStdString();
        // At most one of the two may print the waiting line. When the runs overlap, only the later
        // one waits; when the first finishes before the second asks for the lock, neither waits.
        EXPECT_LE(
            oneOutcome.standardOutput.count(waitingLine) + otherOutcome.standardOutput.count(waitingLine), 1);
        EXPECT_TRUE(configNames(user_, first)) << "round " << round;
        EXPECT_TRUE(configNames(user_, second)) << "round " << round;
    }
}

// Two concurrent starts. Whichever one waits must still end with exit 0 and report Status: Online.
TEST_F(CliTogether, TwoStartsAtOnceBothSucceed) {
    const auto one = user_.start({QStringLiteral("start")}, tailscaleFolder());
    const auto other = user_.start({QStringLiteral("start")}, tailscaleFolder());
    const CliOutcome oneOutcome = CliUser::finish(*one);
    const CliOutcome otherOutcome = CliUser::finish(*other);

    EXPECT_EQ(oneOutcome.exitStatus, 0) << oneOutcome.standardError.toStdString();
    EXPECT_EQ(otherOutcome.exitStatus, 0) << otherOutcome.standardError.toStdString();
    EXPECT_TRUE(oneOutcome.standardOutput.contains(QStringLiteral("Status: Online\n")));
    EXPECT_TRUE(otherOutcome.standardOutput.contains(QStringLiteral("Status: Online\n")));
}

// While another front end holds the lock the command says it is waiting, and changes nothing until the
// other has finished.
TEST_F(CliTogether, CommandWaitsVisiblyForALockHeldElsewhere) {
    const QTemporaryDir media;
    // The lock is taken before the command starts, so the command's first attempt to get the lock
    // must block.
    LockHolder other(lockFile());
    ASSERT_TRUE(other.holding());
    const auto command = user_.start({QStringLiteral("add-media-folder"), media.path()}, tailscaleFolder());

    QString printed;
    // Reads output as it arrives until the waiting line shows up. waitForReadyRead returns false
    // on timeout or when the process ends, which stops the loop; the assert below then fails and
    // prints whatever was read.
    while (!printed.contains(waitingLine) && command->waitForReadyRead(180000)) {
        printed += QString::fromUtf8(command->readAllStandardOutput());
    }
    ASSERT_TRUE(printed.contains(waitingLine)) << printed.toStdString();
    // Checked while the lock is still held: the configuration must not list the folder yet.
    EXPECT_FALSE(configNames(user_, media.path()));

    other.release();
    const CliOutcome outcome = CliUser::finish(*command);
    // Output already read in the loop is gone from the process buffer, so finish() returns only
    // the rest. Appending it gives the whole output for the check that the waiting line appears
    // exactly once.
    printed += outcome.standardOutput;
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.standardError.toStdString();
    EXPECT_EQ(printed.count(waitingLine), 1) << printed.toStdString();
    EXPECT_TRUE(configNames(user_, media.path()));
}

// Every entry below the home folder with its contents ("folder" for a folder).
std::map<std::string, std::string> filesBelow(const QString& folder) {
    // Hidden and system entries are included so that dot-folders such as .local are walked. A
    // folder, or a file that fails to open, is stored as the text "folder". Keys are full paths,
    // so comparing two maps reveals any added, removed or changed entry.
    std::map<std::string, std::string> files;
    QDirIterator entries(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString path = entries.next();
        QFile file(path);
        files[path.toStdString()] = entries.fileInfo().isFile() && file.open(QIODevice::ReadOnly)
                                        ? file.readAll().toStdString()
                                        : std::string("folder");
    }
    return files;
}

// One parameter row. The name becomes the instance suffix, and the arguments are passed straight
// to kelvane-cli.
struct StatusCase {
    const char* name;
    QStringList arguments;
};

class CliStatusOnlyReads : public ::testing::TestWithParam<StatusCase> {};

// An approved update's restart is the window's to finish; `status` (or `logs`) looking at the same moment
// must not finish it, nor restart the agent, nor touch any file.
TEST_P(CliStatusOnlyReads, ChangesNothingWhileAnApprovedRestartIsPending) {
    // A fresh CliUser with no fixture. The command runs without the mount namespace, against
    // whatever Tailscale the machine has.
    CliUser user;
    QDir().mkpath(user.dataFolder() + QStringLiteral("/Updates"));
    QFile config(user.configFile());
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(QByteArray("{\"port\": ") + QByteArray::number(freeLoopbackPort()) + "}\n");
    config.close();
    // An approved-restart marker under Updates. It is part of the snapshot, so the command must
    // leave it untouched.
    QFile marker(user.dataFolder() + QStringLiteral("/Updates/approved-restart.json"));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.write("{\"version\": \"0.9.0\"}\n");
    marker.close();
    // The snapshot is taken after every setup file has been written, so only the command's own
    // writes could change it.
    const std::map<std::string, std::string> before = filesBelow(user.home());

    const CliOutcome outcome = user.run(GetParam().arguments);

    EXPECT_EQ(outcome.exitStatus, 0) << outcome.standardError.toStdString();
    EXPECT_EQ(filesBelow(user.home()), before);
}

// The lambda names each instance after its row, giving names such as
// Forms/CliStatusOnlyReads.ChangesNothingWhileAnApprovedRestartIsPending/Json.
INSTANTIATE_TEST_SUITE_P(
    Forms, CliStatusOnlyReads,
    ::testing::Values(StatusCase{.name = "Plain", .arguments = {QStringLiteral("status")}},
                      StatusCase{.name = "Json",
                                 .arguments = {QStringLiteral("status"), QStringLiteral("--json")}},
                      StatusCase{.name = "Logs", .arguments = {QStringLiteral("logs")}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace kelvane::testing
