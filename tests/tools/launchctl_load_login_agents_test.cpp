// `launchctl load-login-agents`, what the login entry runs: it loads the LaunchAgents folder as launchd
// does at login.
#include "launchctl_harness.h"
#include "support/qt_print.h"
#include "systemctl_double.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <ostream>

namespace kelvane::testing {
namespace {

// Runs sleep through sh -c with exec, so the shell is replaced and the job's pid is the sleeping
// process's own.
JobPlist sleepingJob(const QString& label) {
    JobPlist job;
    job.label = label;
    job.programArguments = {QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                            QStringLiteral("exec sleep 600")};
    return job;
}

class LoadLoginAgents : public ::testing::Test {
protected:
    // PATH holds only the systemctl double's folder, so launchctl runs that double and the test
    // can compare its calls. The domain does not create the LaunchAgents folder, so it is made
    // here.
    LoadLoginAgents() {
        launchd.setVariable(QStringLiteral("PATH"), systemctl.folder());
        QDir().mkpath(launchd.launchAgentsFolder());
    }

    QString writeDefinition(const QString& fileName, const QByteArray& contents) const {
        const QString path = launchd.launchAgentsFolder() + QLatin1Char('/') + fileName;
        writeFile(path, contents);
        return path;
    }

    // The label is registered first. load-login-agents loads jobs without going through
    // bootstrap(), which is otherwise what records labels for the final bootout.
    QString writeJob(const QString& fileName, const QString& label) {
        launchd.bootOutAtEnd(label);
        return writeDefinition(fileName, sleepingJob(label).xml());
    }

    // A print that succeeds counts as loaded.
    bool loaded(const QString& label) const { return launchd.print(label).status == 0; }
    // Taken from the single-tab "pid = N" line of the print report; nothing when that line is
    // missing.
    std::optional<long> pidOf(const QString& label) const {
        return reportNumber(launchd.print(label).output, "pid");
    }

    // Declared first so that it goes last: the jobs are booted out before their folders are removed.
    SystemctlDouble systemctl{UserManager::readsOurFolder};
    LaunchdDomain launchd;
};

// The folder holds a running job, one not yet loaded, a hidden .plist, a .txt file and a file that
// is not a property list. Only the waiting job may be loaded. The running one keeps its pid and
// its run count of 1. The broken file makes the overall status 5 with one error line that starts
// with its path. systemctl sees no new call, so the entry is left alone.
TEST_F(LoadLoginAgents, LoadsWhatIsNotLoadedYetAndLeavesTheEntryAsItIs) {
    const QString running = QStringLiteral("com.example.running");
    const QString waiting = QStringLiteral("com.example.waiting");
    const QString hidden = QStringLiteral("com.example.hidden");
    const QString notAPlist = QStringLiteral("com.example.text");
    const QString runningPath = writeJob(running + QStringLiteral(".plist"), running);
    writeJob(waiting + QStringLiteral(".plist"), waiting);
    writeJob(QStringLiteral(".") + hidden + QStringLiteral(".plist"), hidden);
    writeJob(notAPlist + QStringLiteral(".txt"), notAPlist);
    const QString broken = writeDefinition(QStringLiteral("broken.plist"), "not a property list");
    // This bootstrap may make the login entry and call systemctl, so the calls are taken only
    // after it.
    ASSERT_EQ(launchd.bootstrap(runningPath, running).status, 0);
    const std::optional<long> runningPid = pidOf(running);
    ASSERT_TRUE(runningPid);
    const QStringList callsBefore = systemctl.calls();

    const LaunchctlResult loaded =
        launchd.run({QStringLiteral("load-login-agents"), launchd.launchAgentsFolder()});

    EXPECT_EQ(loaded.status, 5);
    EXPECT_EQ(loaded.error, broken + QStringLiteral(": Bootstrap failed: 5: Input/output error\n"));
    EXPECT_EQ(loaded.output, QString());
    EXPECT_TRUE(this->loaded(waiting));
    EXPECT_EQ(pidOf(running), runningPid);
    EXPECT_EQ(reportNumber(launchd.print(running).output, "runs"), 1);
    EXPECT_FALSE(this->loaded(hidden));
    EXPECT_FALSE(this->loaded(notAPlist));
    EXPECT_EQ(systemctl.calls(), callsBefore);
}

struct FolderCase {
    const char* name;
    QStringList arguments; // after the subcommand; "{agents}" stands for the LaunchAgents folder
    bool loads;
};

void PrintTo(const FolderCase& row, std::ostream* out) {
    *out << row.name;
}

// LoadLoginAgents already derives from Test, so only the parameter interface is added here.
class LoadLoginAgentsFolder : public LoadLoginAgents, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(LoadLoginAgentsFolder, LoadsTheFolderItIsGiven) {
    const QString label = QStringLiteral("com.example.folder");
    writeJob(label + QStringLiteral(".plist"), label);
    QStringList arguments{QStringLiteral("load-login-agents")};
    // For example, "{agents}/absent" becomes the LaunchAgents path followed by /absent.
    for (const QString& argument : GetParam().arguments) {
        arguments.append(QString(argument).replace(QStringLiteral("{agents}"), launchd.launchAgentsFolder()));
    }

    const LaunchctlResult result = launchd.run(arguments);

    EXPECT_EQ(result.status, 0) << result.error.toStdString();
    EXPECT_EQ(result.error, QString());
    EXPECT_EQ(loaded(label), GetParam().loads);
}

// A path through ".." with a trailing slash must reach the same folder. No argument means
// LaunchAgents in the data home, which the domain set through XDG_DATA_HOME. A missing folder
// still succeeds without output but loads nothing.
INSTANTIATE_TEST_SUITE_P(
    Launchctl, LoadLoginAgentsFolder,
    ::testing::Values(
        FolderCase{.name = "Given", .arguments = {"{agents}"}, .loads = true},
        FolderCase{.name = "GivenWithDotDot", .arguments = {"{agents}/../LaunchAgents/"}, .loads = true},
        FolderCase{.name = "TheDataHomesByDefault", .arguments = {}, .loads = true},
        FolderCase{.name = "Missing", .arguments = {"{agents}/absent"}, .loads = false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace kelvane::testing
