/*
 * Tests runChildProcess, which runs a program with arguments under a TimeLimit, with optional
 * environment overrides and an optional OutputWatcher, and returns a ProcessResult. The result
 * holds the exit status, standard output as raw bytes, and standard error as text with surrounding
 * whitespace removed. Parameterized suites cover stream capture, start failures, time-outs and
 * watcher stops; single tests cover argument passing, environment, standard input, SIGPIPE
 * handling, buffer capacity and secondsText. In the time-out and watcher tests the child prints
 * its own process id first, so the test can check with processGroupOutlives that the whole group
 * was stopped, killing it itself if not.
 */
#include "platform/child_process.h"
#include "support/process_group.h"
#include "support/temp_home.h"

#include <QProcessEnvironment>
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

namespace kelvane {
namespace {

using namespace std::chrono_literals;

// Every runShell call passes its script through this shell with "-c", so quoting and redirection
// are the shell's job, not runChildProcess's.
const QString shell = QStringLiteral("/bin/sh");
// Sixty seconds is far beyond what any script here needs unless it is meant to hang; a run that
// hits it returns with expiredMessage instead of blocking the test binary.
const TimeLimit generous{.duration = 60s, .expiredMessage = QStringLiteral("The test program did not end.")};

// Wraps the script as `/bin/sh -c script` under the given limit, with no environment overrides and
// no watcher.
ProcessResult runShell(const QString& script, const TimeLimit& limit = generous) {
    return runChildProcess(shell, {QStringLiteral("-c"), script}, limit);
}

// One script together with its exact expected results: output is compared as raw bytes, error as
// decoded and trimmed text.
struct OutputCase {
    const char* name;
    const char* script;
    int status;
    QByteArray output;
    QString error;
};

class ChildProcessOutput : public ::testing::TestWithParam<OutputCase> {};

// The same three checks run for every case, so a case that expects nothing on a stream still pins
// that stream to empty.
TEST_P(ChildProcessOutput, ReportsStatusAndStreams) {
    const OutputCase& testCase = GetParam();
    const ProcessResult result = runShell(QString::fromUtf8(testCase.script));
    EXPECT_EQ(result.status, testCase.status);
    EXPECT_EQ(result.output, testCase.output);
    EXPECT_EQ(result.error, testCase.error);
}

// Standard error is trimmed at both ends: " \n\t \n" becomes empty and "oops\n" becomes "oops",
// but inner line breaks stay. Standard output keeps its trailing newline and any invalid bytes
// such as \377, while the invalid \300 on standard error becomes U+FFFD. In KilledBySignal the
// shell sends signal 9 to itself and the status reads 9, the signal's number.
INSTANTIATE_TEST_SUITE_P(
    Streams, ChildProcessOutput,
    ::testing::Values(
        OutputCase{.name = "TrailingNewlineKept",
                   .script = "echo 'state = running'",
                   .status = 0,
                   .output = "state = running\n",
                   .error = {}},
        OutputCase{.name = "BlankStandardErrorIsEmpty",
                   .script = "printf ' \\n\\t \\n' >&2",
                   .status = 0,
                   .output = {},
                   .error = {}},
        OutputCase{.name = "StatusAndTrimmedWord",
                   .script = "echo oops >&2; exit 3",
                   .status = 3,
                   .output = {},
                   .error = QStringLiteral("oops")},
        OutputCase{.name = "ErrorLinesKeepInnerBreaks",
                   .script = "printf 'first\\nsecond\\n' >&2; exit 1",
                   .status = 1,
                   .output = {},
                   .error = QStringLiteral("first\nsecond")},
        OutputCase{.name = "InvalidUtf8KeptInOutputAndReplacedInError",
                   .script = "printf 'a\\377b'; printf '\\300x' >&2",
                   .status = 0,
                   .output = "a\377b",
                   .error = QStringLiteral("\uFFFDx")},
        OutputCase{.name = "NothingAtAll", .script = "exit 0", .status = 0, .output = {}, .error = {}},
        OutputCase{.name = "KilledBySignal", .script = "kill -9 $$", .status = 9, .output = {}, .error = {}}),
    [](const auto& info) { return std::string(info.param.name); });

// outputText decodes the raw bytes as UTF-8: \303\251 becomes é, the lone \377 becomes U+FFFD, and
// unlike error the trailing newline is kept.
TEST(ChildProcess, OutputTextReplacesInvalidSequences) {
    const ProcessResult result = runShell(QStringLiteral("printf 'caf\\303\\251 \\377\\n'"));
    EXPECT_EQ(result.outputText(), QStringLiteral("caf\u00e9 \uFFFD\n"));
}

// Names a way for starting a program to fail before it runs; PrintTo shows only the name in test
// output.
struct StartFailureCase {
    const char* name;
    const char* file; // written without execute permission when not empty
};

// googletest finds this overload by argument lookup and prints the case name instead of the
// struct's bytes in failure messages.
void PrintTo(const StartFailureCase& c, std::ostream* os) {
    *os << c.name;
}

class ChildProcessStartFailure : public ::testing::TestWithParam<StartFailureCase> {};

// The path is built whether or not a file is written, so the Missing case runs a path that names
// nothing. Both cases must report notStartedStatus, no output and a non-empty error, and timedOut
// must stay false: a start failure is not a time-out.
TEST_P(ChildProcessStartFailure, ReportsThePlatformsDescription) {
    testing::TempHome home;
    QString path = home.path() + QStringLiteral("/program");
    if (*GetParam().file != '\0') {
        home.writeFile(QStringLiteral("program"), GetParam().file);
    }
    const ProcessResult result = runChildProcess(path, {}, generous);
    EXPECT_EQ(result.status, ProcessResult::notStartedStatus);
    EXPECT_TRUE(result.output.isEmpty());
    EXPECT_FALSE(result.error.isEmpty());
    EXPECT_FALSE(result.timedOut());
}

INSTANTIATE_TEST_SUITE_P(ChildProcess, ChildProcessStartFailure,
                         ::testing::Values(StartFailureCase{.name = "Missing", .file = ""},
                                           StartFailureCase{.name = "NotExecutable",
                                                            .file = "#!/bin/sh\necho hi\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

// writeScript creates the file and returns its path; writeFile then replaces its contents with
// only a shebang line whose interpreter does not exist. The program exists, but exec still fails,
// and runChildProcess must report that as notStartedStatus rather than as an exit status.
TEST(ChildProcess, MissingInterpreterIsAStartFailure) {
    testing::TempHome home;
    const QString path = home.writeScript(QStringLiteral("program"), "");
    home.writeFile(QStringLiteral("program"), "#!/nonexistent/interpreter\n");
    const ProcessResult result = runChildProcess(path, {}, generous);
    EXPECT_EQ(result.status, ProcessResult::notStartedStatus);
    EXPECT_FALSE(result.error.isEmpty());
}

// printf repeats its format once per argument, so each argument comes back in its own brackets.
// Because no shell runs, $HOME, ";" and "*" arrive unexpanded, the empty argument arrives as "[]"
// instead of vanishing, and é survives the round trip through UTF-8.
TEST(ChildProcess, ArgumentsArriveVerbatimWithoutAShell) {
    const QStringList arguments = {QStringLiteral("$HOME; echo injected"), QStringLiteral("two words"),
                                   QStringLiteral("*"), QString(), QStringLiteral("caf\u00e9")};
    const ProcessResult result = runChildProcess(QStringLiteral("/usr/bin/printf"),
                                                 QStringList{QStringLiteral("[%s]\n")} + arguments, generous);
    EXPECT_EQ(result.outputText(),
              QStringLiteral("[$HOME; echo injected]\n[two words]\n[*]\n[]\n[caf\u00e9]\n"));
}

// A child that fills both pipes at once deadlocks a runner that reads them one after the other, or only
// after the child has exited.
TEST(ChildProcess, DrainsLargeOutputOnBothStreamsAtOnce) {
    // The standard output pipeline runs in the background and the standard error one in the
    // foreground; wait makes the shell exit only after both have written their 8388608 bytes (8 ×
    // 1024 × 1024), far more than a pipe holds.
    const ProcessResult result = runShell(QStringLiteral("head -c 8388608 /dev/zero | tr '\\0' o & "
                                                         "head -c 8388608 /dev/zero | tr '\\0' e >&2; wait"));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, QByteArray(8 * 1024 * 1024, 'o'));
    // Nothing here is whitespace, so trimming leaves all 8 MiB of 'e' in the error text.
    EXPECT_EQ(result.error, QString(8 * 1024 * 1024, QLatin1Char('e')));
}

// The array the output is read into grows in small steps and is trimmed at the end, so it never holds
// much more than the output itself.
TEST(ChildProcess, OutputIsKeptWithoutSpareCapacity) {
    // Five million bytes: capacity may exceed size by at most 64 bytes.
    const ProcessResult result = runShell(QStringLiteral("head -c 5000000 /dev/zero"));
    ASSERT_EQ(result.output.size(), 5000000);
    EXPECT_LE(result.output.capacity(), 5000000 + 64);
}

// PATH is replaced and EXTRA is added while the inherited variable survives. The shell is started
// by its absolute path, so the unusual PATH cannot stop it from starting. The variable is unset
// right after the run so later tests see the environment as before.
TEST(ChildProcess, GivenEnvironmentIsAddedToTheInheritedOne) {
    qputenv("KELVANE_RUNNER_INHERITED", "kept");
    const ProcessResult result = runChildProcess(
        shell, {QStringLiteral("-c"), QStringLiteral("echo \"$PATH|$KELVANE_RUNNER_INHERITED|$EXTRA\"")},
        generous,
        EnvironmentOverrides{{QStringLiteral("PATH"), QStringLiteral("/only/here")},
                             {QStringLiteral("EXTRA"), QStringLiteral("added")}});
    qunsetenv("KELVANE_RUNNER_INHERITED");
    EXPECT_EQ(result.output, "/only/here|kept|added\n");
}

// `env -0` ends each entry with a NUL byte, so a value with spaces stays one entry; SkipEmptyParts
// drops the empty piece after the last NUL. Our own list is taken before the unset so it matches
// what the child saw, and both lists are sorted because entry order is not part of the check.
TEST(ChildProcess, WithoutEnvironmentTheChildSeesExactlyOurs) {
    qputenv("KELVANE_RUNNER_PROBE", "value with spaces");
    const ProcessResult result =
        runChildProcess(QStringLiteral("/usr/bin/env"), {QStringLiteral("-0")}, generous);
    QStringList ourEntries = QProcessEnvironment::systemEnvironment().toStringList();
    qunsetenv("KELVANE_RUNNER_PROBE");

    QStringList childEntries = result.outputText().split(QChar(u'\0'), Qt::SkipEmptyParts);
    childEntries.sort();
    ourEntries.sort();
    EXPECT_EQ(childEntries, ourEntries);
    EXPECT_TRUE(childEntries.contains(QStringLiteral("KELVANE_RUNNER_PROBE=value with spaces")));
}

// Points descriptor 0 at a file for the length of the run and then restores the saved copy. cat
// with no arguments copies its standard input, so seeing the file's text proves the child read our
// standard input.
TEST(ChildProcess, ChildSharesOurStandardInput) {
    testing::TempHome home;
    const QString input = home.writeFile(QStringLiteral("input.txt"), "from the parent's stdin\n");
    const int savedStdin = ::dup(STDIN_FILENO);
    const int inputFd = ::open(input.toLocal8Bit().constData(), O_RDONLY);
    ASSERT_GE(inputFd, 0);
    ::dup2(inputFd, STDIN_FILENO);
    ::close(inputFd);
    const ProcessResult result = runChildProcess(QStringLiteral("/bin/cat"), {}, generous);
    ::dup2(savedStdin, STDIN_FILENO);
    ::close(savedStdin);
    EXPECT_EQ(result.output, "from the parent's stdin\n");
}

// An application that ignores SIGPIPE must not pass that on: `yes | head` would never end.
TEST(ChildProcess, ChildGetsTheDefaultBrokenPipeAction) {
    // SIGPIPE is ignored in this process only for the run. The short limit means a child that
    // inherits the ignored signal fails as a time-out within ten seconds rather than hanging the
    // test.
    const auto previous = ::signal(SIGPIPE, SIG_IGN);
    const ProcessResult result =
        runShell(QStringLiteral("yes | head -n 1"),
                 TimeLimit{.duration = 10s, .expiredMessage = QStringLiteral("yes never stopped")});
    ::signal(SIGPIPE, previous);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "y\n");
}

// Takes the text before the first newline as a process id. toInt gives 0 for text that is not a
// number, which the callers' check `group > 1` rejects. The tests treat the shell's $$ as the id
// of its process group, so -group reaches every process the script started.
pid_t firstLineAsPid(const QByteArray& output) {
    return pid_t(output.left(output.indexOf('\n')).toInt());
}

// A program the child leaves running in the background may keep the pipes open; the run ends with the
// child, not with the pipes.
TEST(ChildProcess, EndsWhenTheChildExitsEvenIfABackgroundProgramHoldsThePipes) {
    // The background sleep inherits both pipes and keeps them open after the shell exits.
    // Afterwards the test kills the group itself so sleep 1000 does not linger. The output is
    // checked with endsWith because its first line is the process id.
    const ProcessResult result = runShell(QStringLiteral("echo $$; sleep 1000 & echo done"));
    const pid_t group = firstLineAsPid(result.output);
    ::kill(-group, SIGKILL);
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(result.output.endsWith("done\n")) << result.output.constData();
}

// A script that outlasts the time limit in its own way; the case name is all PrintTo shows.
struct TimeOutCase {
    const char* name;
    const char* script; // prints its process id first
};

void PrintTo(const TimeOutCase& c, std::ostream* os) {
    *os << c.name;
}

class ChildProcessTimeOut : public ::testing::TestWithParam<TimeOutCase> {};

// With a 300 ms limit, the run must end as timedOutStatus with the limit's own message as error.
// If any process of the group is still alive afterwards, the test kills the group itself before
// failing, so no sleep 1000 survives the test run.
TEST_P(ChildProcessTimeOut, StopsTheWholeGroupAndSaysSo) {
    const TimeLimit limit{.duration = 300ms,
                          .expiredMessage = QStringLiteral("The helper did not answer within 0.3 seconds.")};
    const ProcessResult result = runShell(QString::fromUtf8(GetParam().script), limit);
    EXPECT_EQ(result.status, ProcessResult::timedOutStatus);
    EXPECT_TRUE(result.timedOut());
    EXPECT_EQ(result.error, limit.expiredMessage);

    const pid_t group = firstLineAsPid(result.output);
    ASSERT_GT(group, 1) << "the child did not print its process id: " << result.output.constData();
    const bool outlived = testing::processGroupOutlives(group);
    if (outlived) {
        ::kill(-group, SIGKILL);
    }
    EXPECT_FALSE(outlived);
}

// Each case keeps running in a different way: a plain exec'd sleep, a shell waiting on a
// background child, a shell that ignores TERM so stopping cannot rely on that signal alone, a
// shell that sends its output to /dev/null so closed pipes cannot end the run, and a loop that
// keeps both pipes busy.
INSTANTIATE_TEST_SUITE_P(
    ChildProcess, ChildProcessTimeOut,
    ::testing::Values(
        TimeOutCase{.name = "Sleeps", .script = "echo $$; exec sleep 1000"},
        TimeOutCase{.name = "WaitsForABackgroundProgram", .script = "echo $$; sleep 1000 & wait"},
        TimeOutCase{.name = "IgnoresTerminate", .script = "trap '' TERM; echo $$; sleep 1000 & wait"},
        TimeOutCase{.name = "ClosesItsPipesAndCarriesOn",
                    .script = "echo $$; exec >/dev/null 2>&1; exec sleep 1000"},
        TimeOutCase{.name = "WritesWithoutEnd", .script = "echo $$; while :; do echo tick; done"}),
    [](const auto& info) { return std::string(info.param.name); });

// onStandardError selects the stream the watcher searches; error is the text the result must carry
// afterwards.
struct WatcherCase {
    const char* name;
    const char* script; // prints its process id first, then the awaited word, then keeps running
    bool onStandardError;
    QString error;
};

void PrintTo(const WatcherCase& c, std::ostream* os) {
    *os << c.name;
}

class ChildProcessWatcher : public ::testing::TestWithParam<WatcherCase> {};

// The watcher looks for the whole "ready\n". In OnStandardErrorInPieces that text arrives as "rea"
// and, 0.1 s later, "dy\n", so the watcher can fire only if each call sees everything collected so
// far, not just the newest read. Once stopped, error holds the trimmed standard error ("ready"),
// not a message as after a time-out, and the group must be gone.
TEST_P(ChildProcessWatcher, StopsTheWholeGroupOnceTheAwaitedTextArrives) {
    const WatcherCase& testCase = GetParam();
    int calls = 0;
    // Counts its calls and returns true once the awaited text is present; a true result is what
    // stops the run.
    const OutputWatcher watcher = [&](QByteArrayView output, QByteArrayView errors) {
        ++calls;
        return (testCase.onStandardError ? errors : output).contains(QByteArrayView("ready\n"));
    };
    const ProcessResult result = runChildProcess(
        shell, {QStringLiteral("-c"), QString::fromUtf8(testCase.script)}, generous, std::nullopt, watcher);
    EXPECT_EQ(result.status, ProcessResult::stoppedByWatcherStatus);
    EXPECT_TRUE(result.stoppedByWatcher());
    EXPECT_EQ(result.error, testCase.error);
    EXPECT_GE(calls, 1);

    const pid_t group = firstLineAsPid(result.output);
    ASSERT_GT(group, 1) << "the child did not print its process id: " << result.output.constData();
    const bool outlived = testing::processGroupOutlives(group);
    if (outlived) {
        ::kill(-group, SIGKILL);
    }
    EXPECT_FALSE(outlived);
}

INSTANTIATE_TEST_SUITE_P(
    ChildProcess, ChildProcessWatcher,
    ::testing::Values(WatcherCase{.name = "OnStandardOutput",
                                  .script = "echo $$; sleep 1000 & echo ready; wait",
                                  .onStandardError = false,
                                  .error = {}},
                      WatcherCase{
                          .name = "OnStandardErrorInPieces",
                          .script = "echo $$; printf rea >&2; sleep 0.1; echo dy >&2; exec sleep 1000",
                          .onStandardError = true,
                          .error = QStringLiteral("ready")}),
    [](const auto& info) { return std::string(info.param.name); });

// A watcher that always returns false must leave the result exactly as a run without one: exit
// status 4, raw output and trimmed error.
TEST(ChildProcess, WatcherThatNeverFiresLeavesTheRunAsItWas) {
    const ProcessResult result =
        runChildProcess(shell, {QStringLiteral("-c"), QStringLiteral("echo one; echo two >&2; exit 4")},
                        generous, std::nullopt, [](QByteArrayView, QByteArrayView) { return false; });
    EXPECT_EQ(result.status, 4);
    EXPECT_EQ(result.output, "one\n");
    EXPECT_EQ(result.error, QStringLiteral("two"));
}

// A duration and the exact text secondsText must produce for it.
struct SecondsCase {
    std::chrono::milliseconds duration;
    const char* text;
};

class TimeLimitSeconds : public ::testing::TestWithParam<SecondsCase> {};

// Whole seconds come out without a decimal point (10 s gives "10"); fractions come out as decimals
// (300 ms gives "0.3", 1500 ms gives "1.5").
TEST_P(TimeLimitSeconds, AreWrittenAsPeopleSayThem) {
    EXPECT_EQ(secondsText(GetParam().duration), QString::fromUtf8(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(TimeLimit, TimeLimitSeconds,
                         ::testing::Values(SecondsCase{.duration = 10s, .text = "10"},
                                           SecondsCase{.duration = 40s, .text = "40"},
                                           SecondsCase{.duration = 300ms, .text = "0.3"},
                                           SecondsCase{.duration = 1500ms, .text = "1.5"}));

} // namespace
} // namespace kelvane
