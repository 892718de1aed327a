/*
 * Exercises runProcess, which starts a program without a shell and returns its exit status along
 * with its standard output and standard error decoded as UTF-8. Short /bin/sh scripts pin down how
 * the two streams are decoded and trimmed and how the status is reported. Other tests cover start
 * failures, arguments passed literally, draining both pipes at once, merged environments, and
 * inheritance of standard input. Tests that change this process's environment or stdin restore it
 * straight after the call.
 */
#include "service/process_runner.h"
#include "support/temp_home.h"

#include <QFile>
#include <QProcessEnvironment>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace kelvane {
namespace {

const QString shell = QStringLiteral("/bin/sh");

// The expected output is kept verbatim, while the expected error is given already trimmed.
struct OutputCase {
    const char* name;
    const char* script;
    int status;
    QString output;
    QString error;
};

class ProcessRunnerOutput : public ::testing::TestWithParam<OutputCase> {};

TEST_P(ProcessRunnerOutput, ReportsStatusAndDecodedStreams) {
    const OutputCase& testCase = GetParam();
    // The script travels as the single argument after -c.
    const ProcessResult result =
        runProcess(shell, {QStringLiteral("-c"), QString::fromUtf8(testCase.script)});
    EXPECT_EQ(result.status, testCase.status);
    EXPECT_EQ(result.output, testCase.output);
    EXPECT_EQ(result.error, testCase.error);
}

// Standard output keeps its trailing newline, while standard error loses surrounding whitespace
// and keeps inner line breaks. Each invalid byte sequence becomes one U+FFFD, so printf 'a\377b'
// reads as a, replacement, b. A shell that kills itself with SIGKILL is reported with status 9,
// the signal number.
INSTANTIATE_TEST_SUITE_P(
    Streams, ProcessRunnerOutput,
    ::testing::Values(
        OutputCase{
            "TrailingNewlineKept", "echo 'state = running'", 0, QStringLiteral("state = running\n"), {}},
        OutputCase{"BlankStandardErrorIsEmpty", "printf ' \\n\\t \\n' >&2", 0, {}, {}},
        OutputCase{"StatusAndTrimmedWord", "echo oops >&2; exit 3", 3, {}, QStringLiteral("oops")},
        OutputCase{"ErrorLinesKeepInnerBreaks",
                   "printf 'first\\nsecond\\n' >&2; exit 1",
                   1,
                   {},
                   QStringLiteral("first\nsecond")},
        OutputCase{"InvalidUtf8BecomesReplacement", "printf 'a\\377b'; printf '\\300x' >&2", 0,
                   QStringLiteral("a\uFFFDb"), QStringLiteral("\uFFFDx")},
        OutputCase{"NothingAtAll", "exit 0", 0, {}, {}},
        OutputCase{"KilledBySignal", "kill -9 $$", 9, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Status -1 marks a program that never started, and the error stream carries a message about it.
TEST(ProcessRunner, MissingProgramReportsStartFailure) {
    const ProcessResult result = runProcess(QStringLiteral("/nonexistent/program"), {});
    EXPECT_EQ(result.status, -1);
    EXPECT_TRUE(result.output.isEmpty());
    EXPECT_FALSE(result.error.isEmpty());
}

TEST(ProcessRunner, FileWithoutExecutePermissionReportsStartFailure) {
    testing::TempHome home;
    // The shebang makes this a runnable script in every respect but its permissions, so only those
    // can stop it starting.
    const QString path = home.writeFile(QStringLiteral("not-executable"), "#!/bin/sh\necho hi\n");
    const ProcessResult result = runProcess(path, {});
    EXPECT_EQ(result.status, -1);
    EXPECT_FALSE(result.error.isEmpty());
}

TEST(ProcessRunner, ArgumentsArriveVerbatimWithoutAShell) {
    // printf repeats its format for each argument, so every argument appears in brackets. $HOME,
    // the semicolon and * arrive unexpanded, and the empty QString arrives as an empty argument,
    // printing [].
    const QStringList arguments = {QStringLiteral("$HOME; echo injected"), QStringLiteral("two words"),
                                   QStringLiteral("*"), QString()};
    const ProcessResult result =
        runProcess(QStringLiteral("/usr/bin/printf"), QStringList{QStringLiteral("[%s]\n")} + arguments);
    EXPECT_EQ(result.output, QStringLiteral("[$HOME; echo injected]\n[two words]\n[*]\n[]\n"));
}

// A child that fills both pipes at once deadlocks a runner that reads them one after the other, or only
// after the child has exited.
TEST(ProcessRunner, DrainsLargeOutputOnBothStreamsAtOnce) {
    // 8388608 bytes, 8 MiB, go to each stream at the same time: one pipeline runs in the
    // background while the other writes to stderr. wait keeps the shell alive until both finish.
    // Counting the o characters shows stdout holds only its own stream.
    const QString script = QStringLiteral("head -c 8388608 /dev/zero | tr '\\0' o & "
                                          "head -c 8388608 /dev/zero | tr '\\0' e >&2; wait");
    const ProcessResult result = runProcess(shell, {QStringLiteral("-c"), script});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output.size(), 8 * 1024 * 1024);
    EXPECT_EQ(result.error.size(), 8 * 1024 * 1024);
    EXPECT_EQ(result.output.count(QLatin1Char('o')), result.output.size());
}

TEST(ProcessRunner, GivenEnvironmentIsAddedToTheInheritedOne) {
    // Set just for the call and removed right after, so other tests do not inherit it.
    qputenv("KELVANE_RUNNER_INHERITED", "kept");
    // The overrides replace PATH and add EXTRA, while the inherited variable survives, giving
    // /only/here|kept|added.
    const ProcessResult result = runProcess(
        shell, {QStringLiteral("-c"), QStringLiteral("echo \"$PATH|$KELVANE_RUNNER_INHERITED|$EXTRA\"")},
        EnvironmentOverrides{{QStringLiteral("PATH"), QStringLiteral("/only/here")},
                             {QStringLiteral("EXTRA"), QStringLiteral("added")}});
    qunsetenv("KELVANE_RUNNER_INHERITED");
    EXPECT_EQ(result.output, QStringLiteral("/only/here|kept|added\n"));
}

TEST(ProcessRunner, WithoutEnvironmentTheChildSeesExactlyOurs) {
    qputenv("KELVANE_RUNNER_PROBE", "value with spaces");
    // env -0 ends each entry with NUL, so values holding spaces or newlines split correctly. Both
    // lists are sorted because entry order is not guaranteed.
    const ProcessResult result = runProcess(QStringLiteral("/usr/bin/env"), {QStringLiteral("-0")});
    // Read before the probe is unset, so the probe appears in both lists.
    QStringList ourEntries = QProcessEnvironment::systemEnvironment().toStringList();
    qunsetenv("KELVANE_RUNNER_PROBE");

    QStringList childEntries = result.output.split(QChar(u'\0'), Qt::SkipEmptyParts);
    childEntries.sort();
    ourEntries.sort();
    EXPECT_EQ(childEntries, ourEntries);
    EXPECT_TRUE(childEntries.contains(QStringLiteral("KELVANE_RUNNER_PROBE=value with spaces")));
}

TEST(ProcessRunner, ChildSharesOurStandardInput) {
    testing::TempHome home;
    const QString input = home.writeFile(QStringLiteral("input.txt"), "from the parent's stdin\n");
    // stdin is saved, pointed at the file with dup2, and restored after the call. cat with no
    // arguments reads stdin, so its output proves the child received our descriptor.
    const int savedStdin = ::dup(STDIN_FILENO);
    const int inputFd = ::open(input.toLocal8Bit().constData(), O_RDONLY);
    ASSERT_GE(inputFd, 0);
    ::dup2(inputFd, STDIN_FILENO);
    ::close(inputFd);
    const ProcessResult result = runProcess(QStringLiteral("/bin/cat"), {});
    ::dup2(savedStdin, STDIN_FILENO);
    ::close(savedStdin);
    EXPECT_EQ(result.output, QStringLiteral("from the parent's stdin\n"));
}

} // namespace
} // namespace kelvane
