// The launchctl stand-in's supervisor, driven through the command line with small shell jobs.
#include "launchctl_harness.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <unistd.h>

namespace kelvane::testing {
namespace {

using namespace std::chrono_literals;

// Label that every test here loads; `load()` uses it by default, and `report()` and `jobPid()`
// always ask about it.
const QString label = QStringLiteral("com.example.shell-job");

// Fields of /proc/<pid>/stat after the command name: state, parent, process group, session.
struct ProcessIds {
    // All three fields stay zero when the stat text has fewer than four fields after the command
    // name.
    pid_t parent = 0;
    pid_t group = 0;
    pid_t session = 0;
};

// Skips the command name by cutting at the last ')' in the stat text, since a name may itself hold
// spaces or parentheses; the +2 also drops the space after it. For "812 (sh) S 1 812 812 ..." the
// rest is "S 1 812 812 ...": field 0 is the state, then parent 1, group 812 and session 812.
ProcessIds processIds(pid_t pid) {
    const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 4) {
        return {};
    }
    return {fields[1].toInt(), fields[2].toInt(), fields[3].toInt()};
}

// Splits on '\n' and drops only the empty piece a final newline leaves, so "a\n\nb\n" gives {"a",
// "", "b"}; inner blank lines are kept.
QList<QByteArray> lines(const QByteArray& text) {
    QList<QByteArray> result = text.split('\n');
    if (!result.isEmpty() && result.last().isEmpty()) {
        result.removeLast();
    }
    return result;
}

// Each test gets a fresh folder for its plist files and logs and its own `LaunchdDomain`; every
// helper here reads or writes inside that folder.
class ShellJobTest : public ::testing::Test {
protected:
    // A job that runs `script` under /bin/sh -c with both streams sent to the folder's logs; other
    // keys keep their defaults so a test can set them before calling `xml()`.
    JobPlist shellJob(const QString& script) const {
        JobPlist job;
        job.label = label;
        job.programArguments = {QStringLiteral("/bin/sh"), QStringLiteral("-c"), script};
        job.standardOutPath = outLog();
        job.standardErrorPath = errLog();
        return job;
    }

    // Writes the definition as "<label>.plist" in the folder and bootstraps that file under the
    // label; status 0 means the domain accepted it.
    LaunchctlResult load(const QByteArray& definition, const QString& jobLabel = label) {
        const QString path = work.filePath(jobLabel + QStringLiteral(".plist"));
        writeFile(path, definition);
        return launchd.bootstrap(path, jobLabel);
    }

    QString report() const { return launchd.print(label).output; }
    // Empty when the report has no pid line, which is what a stopped job prints.
    std::optional<long> jobPid() const { return reportNumber(report(), "pid"); }
    QString outLog() const { return work.filePath(QStringLiteral("out.log")); }
    QString errLog() const { return work.filePath(QStringLiteral("err.log")); }

    // Declared first so that it goes last: the jobs are booted out before their folder is removed.
    QTemporaryDir work;
    LaunchdDomain launchd;
};

struct EnvironmentCase {
    const char* name;
    // When false the definition has no WorkingDirectory key, and the job is expected to start in
    // "/".
    bool ownWorkingDirectory;
};

// Lets googletest name a failing row by its `name` instead of dumping the struct's bytes.
void PrintTo(const EnvironmentCase& row, std::ostream* out) {
    *out << row.name;
}

class JobEnvironment : public ShellJobTest, public ::testing::WithParamInterface<EnvironmentCase> {};

// The script prints its environment and then its folder, so once "cwd=" shows up the whole `env`
// output is already in the log. It then `exec`s sleep, so the running job keeps the shell's pid.
TEST_P(JobEnvironment, JobGetsAMinimalEnvironmentItsFolderAndItsOwnProcessGroup) {
    JobPlist job = shellJob(QStringLiteral("env; echo \"cwd=$(pwd -P)\"; exec sleep 600"));
    // Set explicitly and then counted, so the test fails if the supervisor adds a default PATH
    // next to the one from the definition instead of replacing it.
    const QString path = QStringLiteral("/usr/local/bin:/opt/homebrew/bin:/usr/bin:/bin:/usr/sbin:/sbin");
    job.environment = {{QStringLiteral("KELVANE_SAMPLE"), QStringLiteral("from the definition")},
                       {QStringLiteral("PATH"), path}};
    // `pwd -P` resolves symlinks, so the expected folder must be resolved too or a symlinked
    // temporary root would not match.
    const QString folder = QDir(work.path()).canonicalPath();
    if (GetParam().ownWorkingDirectory) {
        job.workingDirectory = folder;
    }
    ASSERT_EQ(load(job.xml()).status, 0);
    ASSERT_TRUE(waitUntil([&] { return readFile(outLog()).contains("cwd="); }, 20s));

    const QList<QByteArray> output = lines(readFile(outLog()));
    EXPECT_TRUE(output.contains("KELVANE_SAMPLE=from the definition"));
    EXPECT_TRUE(output.contains("PATH=" + path.toUtf8()));
    EXPECT_EQ(std::count_if(output.begin(), output.end(),
                            [](const QByteArray& line) { return line.startsWith("PATH="); }),
              1);
    EXPECT_TRUE(std::any_of(output.begin(), output.end(),
                            [](const QByteArray& line) { return line.startsWith("HOME=/"); }));
    // The caller's environment, where the runtime folder is set, stays with the caller.
    EXPECT_FALSE(std::any_of(output.begin(), output.end(),
                             [](const QByteArray& line) { return line.startsWith("XDG_RUNTIME_DIR="); }));
    EXPECT_TRUE(
        output.contains("cwd=" + (GetParam().ownWorkingDirectory ? folder.toUtf8() : QByteArray("/"))));

    const std::optional<long> pid = jobPid();
    ASSERT_TRUE(pid);
    // The job must lead its own process group (group id equals its pid) and sit in a session other
    // than the test's own.
    const ProcessIds ids = processIds(static_cast<pid_t>(*pid));
    EXPECT_EQ(ids.group, *pid);
    EXPECT_NE(ids.session, ::getsid(0));
}

// The third argument turns each row's `name` into the test's suffix, for example
// "Launchctl/JobEnvironment.DefaultFolder".
INSTANTIATE_TEST_SUITE_P(Launchctl, JobEnvironment,
                         ::testing::Values(EnvironmentCase{"DefaultFolder", false},
                                           EnvironmentCase{"WorkingDirectory", true}),
                         [](const auto& info) { return info.param.name; });

// The line written before loading must still be first afterwards, which shows the logs are opened
// for appending rather than truncated. Each run prints its own shell pid and exits 3, so the job
// is restarted.
TEST_F(ShellJobTest, OutputOfEveryRunIsAppendedToTheLogs) {
    writeFile(outLog(), "earlier output\n");
    JobPlist job = shellJob(QStringLiteral("echo \"out $$\"; echo \"err $$\" >&2; exit 3"));
    ASSERT_EQ(load(job.xml()).status, 0);

    ASSERT_TRUE(waitUntil([&] { return reportNumber(report(), "runs") >= 3; }, 30s));
    // Waiting for a finished run as well as the run count lets at least two runs' lines reach both
    // logs. That is why `out` needs three lines (the earlier one plus two runs) and `err` needs
    // two.
    ASSERT_TRUE(waitUntil([&] { return report().contains("\tlast exit code = 3\n"); }, 20s));

    const QList<QByteArray> out = lines(readFile(outLog()));
    const QList<QByteArray> err = lines(readFile(errLog()));
    ASSERT_GE(out.size(), 3);
    EXPECT_EQ(out.first(), "earlier output");
    EXPECT_TRUE(std::all_of(out.begin() + 1, out.end(),
                            [](const QByteArray& line) { return line.startsWith("out "); }));
    EXPECT_GE(err.size(), 2);
    EXPECT_TRUE(
        std::all_of(err.begin(), err.end(), [](const QByteArray& line) { return line.startsWith("err "); }));
}

struct ThrottleCase {
    const char* name;
    // Replaces the whole ProgramArguments of the shell job.
    QStringList arguments;
    // Empty means the definition leaves out the ThrottleInterval key.
    std::optional<int> throttleInterval;
    // The last exit code the report must show for this row.
    int exitCode;
};

void PrintTo(const ThrottleCase& row, std::ostream* out) {
    *out << row.name;
}

class RestartThrottle : public ShellJobTest, public ::testing::WithParamInterface<ThrottleCase> {};

// A job that fails at once is started again no sooner than ThrottleInterval after its previous start.
TEST_P(RestartThrottle, FailingJobDoesNotRestartSoonerThanItsInterval) {
    // The script is empty because `programArguments` is overwritten on the next line.
    JobPlist job = shellJob({});
    job.programArguments = GetParam().arguments;
    job.throttleInterval = GetParam().throttleInterval;
    // With no ThrottleInterval key the test assumes a 10-second interval.
    const int interval = GetParam().throttleInterval.value_or(10);
    // Started before loading, so the elapsed time covers every start the supervisor could have
    // made.
    QElapsedTimer clock;
    clock.start();
    ASSERT_EQ(load(job.xml()).status, 0);

    // With an interval of 1 the test waits for three runs. With the assumed 10 s it just watches
    // for 3 s, during which only the first start is allowed.
    if (GetParam().throttleInterval) {
        ASSERT_TRUE(waitUntil([&] { return reportNumber(report(), "runs") >= 3; }, 30s));
    } else {
        QThread::sleep(3);
    }
    const QString text = report();
    const double seconds = static_cast<double>(clock.elapsed()) / 1000.0;

    const long runs = reportNumber(text, "runs").value_or(0);
    EXPECT_GE(runs, 1);
    // Starts come no closer than `interval` apart, so after s seconds at most floor(s / interval)
    // + 1 have happened. For example, 2.5 s at interval 1 allows 3, and about 3 s at interval 10
    // allows 1.
    EXPECT_LE(runs, static_cast<long>(std::floor(seconds / interval)) + 1) << "after " << seconds << " s";
    EXPECT_TRUE(waitUntil(
        [&] { return report().contains(QStringLiteral("\tlast exit code = %1\n").arg(GetParam().exitCode)); },
        20s));
}

INSTANTIATE_TEST_SUITE_P(
    Launchctl, RestartThrottle,
    ::testing::Values(ThrottleCase{"CrashingScript", {"/bin/sh", "-c", "exit 1"}, 1, 1},
                      ThrottleCase{"MissingProgram", {"/nonexistent/kelvane-job"}, 1, 78},
                      ThrottleCase{"DefaultInterval", {"/bin/sh", "-c", "exit 1"}, std::nullopt, 1}),
    [](const auto& info) { return info.param.name; });

// The shell traps TERM and logs it, and sleeps in 0.2 s steps so the trap runs soon. The
// background helper ignores TERM, so only a kill of the whole group can end it. With ExitTimeOut
// 1, bootout has to follow up with that kill.
TEST_F(ShellJobTest, BootoutSendsTermThenKillsTheWholeProcessGroup) {
    JobPlist job = shellJob(QStringLiteral("trap 'echo term received' TERM\n"
                                           "(trap '' TERM; exec sleep 600) &\n"
                                           "echo \"helper $!\"\n"
                                           "while :; do sleep 0.2; done\n"));
    job.exitTimeOut = 1;
    ASSERT_EQ(load(job.xml()).status, 0);
    ASSERT_TRUE(waitUntil([&] { return readFile(outLog()).contains("helper "); }, 20s));
    // The log starts "helper <pid>\n"; the second space-separated word, trimmed, is the pid of the
    // helper started by `$!`.
    const pid_t helper = QString::fromUtf8(readFile(outLog())).section(' ', 1, 1).trimmed().toInt();
    const std::optional<long> pid = jobPid();
    ASSERT_TRUE(pid);
    ASSERT_GT(helper, 0);

    const LaunchctlResult bootout = launchd.bootout(label);

    ASSERT_EQ(bootout.status, 0) << bootout.error.toStdString();
    // The main shell must already be gone when bootout returns; the helper gets up to 10 s to
    // disappear.
    EXPECT_TRUE(processGone(static_cast<pid_t>(*pid)));
    EXPECT_TRUE(waitUntil([&] { return processGone(helper); }, 10s))
        << "a process of the job's group survived";
    EXPECT_TRUE(readFile(outLog()).contains("term received"));
}

// Four launchctl processes bootstrap the same plist at once. Exactly one may load it, and the
// other three must fail with status 5 and exactly that message; any other failure counts as
// neither, so the totals catch it.
TEST_F(ShellJobTest, ConcurrentBootstrapsLoadTheJobOnce) {
    const QString path = work.filePath(QStringLiteral("job.plist"));
    writeFile(path, shellJob(QStringLiteral("echo started; exec sleep 600")).xml());
    // Registered by hand because this test bypasses `load()`, so the job is booted out when the
    // test ends.
    launchd.bootOutAtEnd(label);
    std::vector<std::unique_ptr<QProcess>> processes;
    for (int index = 0; index < 4; ++index) {
        auto& process = processes.emplace_back(std::make_unique<QProcess>());
        process->setProcessEnvironment(launchd.environment());
        process->start(launchd.executable(), {QStringLiteral("bootstrap"), launchd.domainTarget(), path});
    }
    int loaded = 0;
    int refused = 0;
    for (const auto& process : processes) {
        ASSERT_TRUE(process->waitForFinished(60'000));
        if (process->exitCode() == 0) {
            ++loaded;
        } else if (process->exitCode() == 5 &&
                   process->readAllStandardError() == "Bootstrap failed: 5: Input/output error\n") {
            ++refused;
        }
    }
    EXPECT_EQ(loaded, 1);
    EXPECT_EQ(refused, 3);
    ASSERT_TRUE(waitUntil([&] { return readFile(outLog()).contains("started"); }, 20s));
    // One "started" line and one run show that the refused bootstraps never launched a second
    // copy.
    EXPECT_EQ(readFile(outLog()).count("started"), 1);
    EXPECT_EQ(reportNumber(report(), "runs"), 1);
}

struct StoppedCase {
    const char* name;
    // Whether the job starts on load; when false, nothing ever starts it.
    bool runAtLoad;
    // The text the report shows after "last exit code = ".
    const char* lastExit;
    // The run count the report must show.
    long runs;
};

void PrintTo(const StoppedCase& row, std::ostream* out) {
    *out << row.name;
}

class StoppedJobReport : public ShellJobTest, public ::testing::WithParamInterface<StoppedCase> {};

TEST_P(StoppedJobReport, ReportSaysNotRunningWithoutAPid) {
    // With KeepAlive off, a job that exits 7 stays stopped, so the report has to describe a loaded
    // job with no process.
    JobPlist job = shellJob(QStringLiteral("exit 7"));
    job.runAtLoad = GetParam().runAtLoad;
    job.keepAlive = false;
    ASSERT_EQ(load(job.xml()).status, 0);
    const QString lastExit = QStringLiteral("\tlast exit code = ") + GetParam().lastExit + "\n";
    ASSERT_TRUE(waitUntil([&] { return report().contains(lastExit); }, 20s)) << report().toStdString();

    const LaunchctlResult result = launchd.print(label);
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(result.output.contains(QStringLiteral("\n\tstate = not running\n")));
    EXPECT_FALSE(result.output.contains(QStringLiteral("state = running")));
    EXPECT_FALSE(reportNumber(result.output, "pid"));
    EXPECT_EQ(reportNumber(result.output, "runs"), GetParam().runs);
}

INSTANTIATE_TEST_SUITE_P(Launchctl, StoppedJobReport,
                         ::testing::Values(StoppedCase{"ExitedJob", true, "7", 1},
                                           StoppedCase{"NeverStarted", false, "(never exited)", 0}),
                         [](const auto& info) { return info.param.name; });

TEST_F(ShellJobTest, JobEndsWithAKilledSupervisorAndTheLabelCanBeLoadedAgain) {
    ASSERT_EQ(load(shellJob(QStringLiteral("exec sleep 600")).xml()).status, 0);
    const std::optional<long> pid = jobPid();
    ASSERT_TRUE(pid);
    // The job's parent is its supervisor; a value above 1 shows the job has not yet been handed to
    // init.
    const pid_t supervisor = processIds(static_cast<pid_t>(*pid)).parent;
    ASSERT_GT(supervisor, 1);

    // SIGKILL gives the supervisor no chance to stop its job, so the job's end must come from the
    // way the job is tied to its supervisor.
    ASSERT_EQ(::kill(supervisor, SIGKILL), 0);

    EXPECT_TRUE(waitUntil([&] { return processGone(static_cast<pid_t>(*pid)); }, 10s));
    // Once the supervisor is gone, `print` fails with status 113 for the label, which is also what
    // frees the label for the next bootstrap.
    EXPECT_EQ(launchd.print(label).status, 113);
    ASSERT_EQ(load(shellJob(QStringLiteral("exec sleep 600")).xml()).status, 0);
    EXPECT_TRUE(report().contains(QStringLiteral("\n\tstate = running\n")));
}

// The application reads launchctl's output to its end; a supervisor that kept the pipe would block it.
TEST_F(ShellJobTest, BootstrapLeavesTheCallersOutputStreams) {
    const QString path = work.filePath(QStringLiteral("job.plist"));
    writeFile(path, shellJob(QStringLiteral("exec sleep 600")).xml());
    launchd.bootOutAtEnd(label);
    QProcess shell;
    shell.setProcessEnvironment(launchd.environment());
    // The paths are passed as $0, $1 and $2 so that no quoting is needed. `cat` exits only when
    // every holder of the pipe's write end has closed it, so a supervisor that inherited
    // launchctl's stdout or stderr would keep the shell running past the 20 s wait.
    shell.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"), QStringLiteral("\"$0\" bootstrap \"$1\" \"$2\" 2>&1 | cat"),
                 launchd.executable(), launchd.domainTarget(), path});

    ASSERT_TRUE(shell.waitForFinished(20'000));
    EXPECT_EQ(shell.exitCode(), 0);
    EXPECT_EQ(shell.readAllStandardOutput(), QByteArray());
    EXPECT_TRUE(report().contains(QStringLiteral("\n\tstate = running\n")));
}

// KeepAlive, ThrottleInterval, ExitTimeOut, EnvironmentVariables, WorkingDirectory and
// StandardErrorPath all have the wrong value type. Loading must still succeed, and the job must
// run from its valid keys and write to the valid StandardOutPath.
TEST_F(ShellJobTest, OptionalKeysOfTheWrongTypeAreIgnored) {
    const QByteArray definition =
        plistXml("<key>Label</key><string>" + label.toUtf8() +
                 "</string>\n"
                 "<key>ProgramArguments</key><array><string>/bin/sh</string>"
                 "<string>-c</string><string>echo ran; exec sleep 600</string></array>\n"
                 "<key>RunAtLoad</key><true/>\n"
                 "<key>KeepAlive</key><string>yes</string>\n"
                 "<key>ThrottleInterval</key><string>1</string>\n"
                 "<key>ExitTimeOut</key><real>0.5</real>\n"
                 "<key>EnvironmentVariables</key><array><string>A=B</string></array>\n"
                 "<key>WorkingDirectory</key><integer>3</integer>\n"
                 "<key>StandardOutPath</key><string>" +
                 outLog().toUtf8() +
                 "</string>\n"
                 "<key>StandardErrorPath</key><dict/>\n");

    ASSERT_EQ(load(definition).status, 0);

    EXPECT_TRUE(waitUntil([&] { return readFile(outLog()).contains("ran"); }, 20s));
    EXPECT_TRUE(report().contains(QStringLiteral("\n\tstate = running\n")));
    EXPECT_EQ(launchd.bootout(label).status, 0);
}

} // namespace
} // namespace kelvane::testing
