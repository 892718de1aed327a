/*
 * Tests TailscaleCli in two areas. The first is how it picks an executable from a list of
 * candidate paths. The second is how its run method starts a program, sets that program's
 * environment, collects its output and stops it at a time limit. Each test builds its programs as
 * shell scripts in a TempHome or uses a FakeTailscale, so results do not depend on what is
 * installed on the machine.
 */
#include "support/fake_tailscale.h"
#include "support/process_group.h"
#include "support/temp_home.h"
#include "tailscale/tailscale_cli.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace kelvane {
namespace {

using namespace std::chrono_literals;

std::optional<QString> executable(const QStringList& candidates) {
    return TailscaleCli(candidates).executable();
}

// Uses the default status time limit; only the timing test sets its own.
ProcessResult run(const QString& program, const QStringList& arguments) {
    return TailscaleCli::run(program, arguments, TailscaleTimeLimits{}.status);
}

using testing::TempHome;

// What lies at a candidate path.
enum class Entry {
    missing,
    executable,
    notExecutable,
    folder,
    linkToExecutable,
    linkToNotExecutable,
    danglingLink
};

struct LookupCase {
    const char* name;
    std::vector<Entry> candidates;
    // std::nullopt when no candidate should be chosen.
    std::optional<int> chosen; // index into the candidates
};

// Lets googletest print a case by its name instead of its raw bytes.
void PrintTo(const LookupCase& c, std::ostream* os) {
    *os << c.name;
}

class ExecutableLookup : public ::testing::TestWithParam<LookupCase> {
protected:
    // Each candidate gets its own folder, candidate<index>, so entries never collide. Links point
    // to targets/<index>, and for a dangling link no file is ever written there.
    QString place(int index, Entry entry) {
        const QString relative = QStringLiteral("candidate%1/tailscale").arg(index);
        const QString path = home.path() + QLatin1Char('/') + relative;
        switch (entry) {
        case Entry::missing:
            break;
        case Entry::executable:
            home.writeScript(relative, "exit 0\n");
            break;
        case Entry::notExecutable:
            // Written without the execute bit even though it has a shebang, so the permission
            // alone decides.
            home.writeFile(relative, "#!/bin/sh\nexit 0\n");
            break;
        case Entry::folder:
            QDir().mkpath(path);
            break;
        case Entry::linkToExecutable:
        case Entry::linkToNotExecutable:
        case Entry::danglingLink: {
            const QString target = home.path() + QStringLiteral("/targets/%1").arg(index);
            if (entry == Entry::linkToExecutable) {
                home.writeScript(QStringLiteral("targets/%1").arg(index), "exit 0\n");
            } else if (entry == Entry::linkToNotExecutable) {
                // The target has neither the execute bit nor a shebang.
                home.writeFile(QStringLiteral("targets/%1").arg(index), "exit 0\n");
            }
            QDir().mkpath(QFileInfo(path).path());
            QFile::link(target, path);
            break;
        }
        }
        return path;
    }

    TempHome home;
};

TEST_P(ExecutableLookup, ChoosesTheFirstExecutableFile) {
    QStringList candidates;
    for (const Entry entry : GetParam().candidates) {
        // The index passed is the candidate's position, since candidates.size() is read before the
        // append.
        candidates.append(place(int(candidates.size()), entry));
    }
    const std::optional<QString> expected =
        GetParam().chosen ? std::optional<QString>(candidates.at(*GetParam().chosen)) : std::nullopt;
    EXPECT_EQ(executable(candidates), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Candidates, ExecutableLookup,
    ::testing::Values(
        LookupCase{"FirstWinsWhenAllExist", {Entry::executable, Entry::executable, Entry::executable}, 0},
        LookupCase{"FirstMissing", {Entry::missing, Entry::executable, Entry::executable}, 1},
        LookupCase{"NotExecutableSkipped", {Entry::notExecutable, Entry::executable}, 1},
        LookupCase{"FolderSkipped", {Entry::folder, Entry::executable}, 1},
        LookupCase{"LinkFollowed", {Entry::linkToExecutable, Entry::executable}, 0},
        LookupCase{"LinkToNotExecutableSkipped", {Entry::linkToNotExecutable, Entry::executable}, 1},
        LookupCase{"DanglingLinkSkipped", {Entry::danglingLink, Entry::executable}, 1},
        LookupCase{"NoneUsable",
                   {Entry::missing, Entry::notExecutable, Entry::folder, Entry::danglingLink},
                   std::nullopt},
        LookupCase{"NoCandidates", {}, std::nullopt}),
    [](const ::testing::TestParamInfo<LookupCase>& info) { return info.param.name; });

// The same candidate list is checked three times, so the lookup must not reuse a result from an
// earlier call.
TEST(ExecutableLookupTiming, InstallAndRemovalSeenAtTheNextCall) {
    TempHome home;
    const QStringList candidates = {home.path() + QStringLiteral("/bin/tailscale")};
    EXPECT_EQ(executable(candidates), std::nullopt);
    home.writeScript(QStringLiteral("bin/tailscale"), "exit 0\n");
    EXPECT_EQ(executable(candidates), candidates.first());
    QFile::remove(candidates.first());
    EXPECT_EQ(executable(candidates), std::nullopt);
}

struct EnvironmentCase {
    const char* program;
    bool getsVariable;
};

void PrintTo(const EnvironmentCase& c, std::ostream* os) {
    *os << c.program;
}

class RunnerEnvironment : public ::testing::TestWithParam<EnvironmentCase> {
protected:
    // An inherited value lets the expected output show whether the runner replaced the variable or
    // passed the parent's value through.
    void SetUp() override { qputenv("TAILSCALE_BE_CLI", "inherited"); }
    void TearDown() override { qunsetenv("TAILSCALE_BE_CLI"); }
};

TEST_P(RunnerEnvironment, SetsTheVariableOnlyForTailscale) {
    TempHome home;
    // A second variable that must reach the child unchanged, showing the rest of the environment
    // is inherited.
    qputenv("KELVANE_RUNNER_PROBE", "kept");
    const QString program =
        home.writeScript(QStringLiteral("bin/") + QString::fromUtf8(GetParam().program),
                         "printf '%s %s' \"$TAILSCALE_BE_CLI\" \"$KELVANE_RUNNER_PROBE\"\n");
    const ProcessResult result = run(program, {});
    // Removed as soon as the child has run, so later tests start without it.
    qunsetenv("KELVANE_RUNNER_PROBE");
    EXPECT_EQ(result.status, 0);
    // Names spelled tailscale in any letter case get "1". Every other name, including tailscaled
    // and tailscale.sh, sees the inherited value.
    EXPECT_EQ(result.output, GetParam().getsVariable ? QByteArray("1 kept") : QByteArray("inherited kept"));
}

INSTANTIATE_TEST_SUITE_P(
    Programs, RunnerEnvironment,
    ::testing::Values(EnvironmentCase{"tailscale", true}, EnvironmentCase{"TAILSCALE", true},
                      EnvironmentCase{"Tailscale", true}, EnvironmentCase{"tailscaled", false},
                      EnvironmentCase{"tailscale.sh", false}, EnvironmentCase{"pkgutil", false}),
    [](const ::testing::TestParamInfo<EnvironmentCase>& info) {
        // Test names may hold only letters, digits and underscores, so tailscale.sh becomes
        // tailscale_sh.
        return QString::fromUtf8(info.param.program)
            .replace(QLatin1Char('.'), QLatin1Char('_'))
            .toStdString();
    });

TEST(RunnerEnvironment, FakeTailscaleReceivesTheVariable) {
    const testing::FakeTailscale tailscale;
    EXPECT_EQ(run(tailscale.program(),
                  {QStringLiteral("serve"), QStringLiteral("status"), QStringLiteral("--json")})
                  .output,
              "{}\n");
    // The fake records each call's arguments together with the value of the variable it saw, here
    // "1".
    EXPECT_EQ(tailscale.calls(),
              (QList<testing::FakeTailscale::Call>{
                  {{QStringLiteral("serve"), QStringLiteral("status"), QStringLiteral("--json")},
                   QStringLiteral("1")}}));
}

TEST(RunnerEnvironment, FakeTailscaleUnderAnotherNameRefuses) {
    const testing::FakeTailscale tailscaled(QStringLiteral("tailscaled"));
    const ProcessResult result =
        run(tailscaled.program(), {QStringLiteral("status"), QStringLiteral("--json")});
    EXPECT_NE(result.status, 0);
    ASSERT_EQ(tailscaled.calls().size(), 1);
    // Started under the name tailscaled, the program gets no value for the variable. The fake
    // records that as none and exits non-zero.
    EXPECT_EQ(tailscaled.calls().first().tailscaleBeCli, std::nullopt);
}

class Runner : public ::testing::Test {
protected:
    ProcessResult runScript(const QByteArray& body, const QStringList& arguments = {}) {
        // Each call writes bin/tool again, replacing the earlier script.
        return run(home.writeScript(QStringLiteral("bin/tool"), body), arguments);
    }
    TempHome home;
};

TEST_F(Runner, PassesArgumentsAsSeparateWords) {
    const ProcessResult result = runScript(
        "for word in \"$@\"; do printf '<%s>' \"$word\"; done\n",
        {QStringLiteral("serve"), QStringLiteral("--bg"), QStringLiteral("47821"), QStringLiteral("a b;c")});
    // "a b;c" arrives as one word, showing that no shell splits or interprets the arguments.
    EXPECT_EQ(result.output, "<serve><--bg><47821><a b;c>");
}

TEST_F(Runner, KeepsStandardOutputAndTrimsStandardError) {
    const ProcessResult result =
        runScript("printf '  out\\n\\n'\nprintf '\\n  first line\\nsecond line\\n\\n' >&2\nexit 3\n");
    // Standard output is kept byte for byte, spaces and blank lines included. Standard error loses
    // leading and trailing white space but keeps its inner line break.
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.output, "  out\n\n");
    EXPECT_EQ(result.error, QStringLiteral("first line\nsecond line"));
}

TEST_F(Runner, WhiteSpaceOnlyStandardErrorIsEmpty) {
    const ProcessResult result = runScript("printf ' \\t\\n\\r\\n' >&2\n");
    EXPECT_EQ(result.status, 0);
    // Spaces, a tab, a carriage return and newlines trim to nothing, leaving an empty string.
    EXPECT_EQ(result.error, QString());
}

TEST_F(Runner, InvalidUTF8BecomesReplacementCharacters) {
    const ProcessResult result = runScript("printf 'a\\377b' \nprintf '\\303(' >&2\nexit 1\n");
    // The raw output keeps the byte 0xFF, while the decoded text shows U+FFFD in its place. In the
    // error, the lead byte 0xC3 followed by '(' becomes one U+FFFD.
    EXPECT_EQ(result.output, "a\377b");
    EXPECT_EQ(result.outputText(), QStringLiteral("a\uFFFDb"));
    EXPECT_EQ(result.error, QStringLiteral("\uFFFD("));
}

// Each stream carries 3,000,000 bytes. A runner that read one stream to its end before the other
// would never finish, because the child would block once the other pipe filled.
TEST_F(Runner, OutputLargerThanAPipeDoesNotStall) {
    // Both streams at once, each far beyond a pipe buffer, as a large tailnet's status would be.
    const ProcessResult result = runScript("head -c 3000000 /dev/zero | tr '\\0' 'o'\n"
                                           "head -c 3000000 /dev/zero | tr '\\0' 'e' >&2\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output.size(), 3000000);
    EXPECT_EQ(result.error.size(), 3000000);
}

TEST_F(Runner, MissingProgramFailsToStart) {
    const ProcessResult result = run(home.path() + QStringLiteral("/bin/absent"), {QStringLiteral("status")});
    // Status -1 marks a program that never started; the error carries the reason and there is no
    // output.
    EXPECT_EQ(result.status, -1);
    EXPECT_TRUE(result.output.isEmpty());
    EXPECT_FALSE(result.error.isEmpty());
}

// A wedged daemon leaves the command waiting forever; the run ends at its limit and names Tailscale.
TEST(RunnerTimeLimit, StopsAHangingCommandAndNamesTailscale) {
    const testing::FakeTailscale tailscale;
    // In this mode the fake's status command never returns.
    tailscale.setStatus(QStringLiteral("hang"));
    const ProcessResult result =
        TailscaleCli::run(tailscale.program(), {QStringLiteral("status"), QStringLiteral("--json")}, 2s);
    EXPECT_TRUE(result.timedOut());
    // The message gives the limit in seconds, here 2.
    EXPECT_EQ(result.error, QStringLiteral("Tailscale did not answer within 2 seconds."));
    ASSERT_EQ(tailscale.processIds().size(), 1);
    // No process from the fake's process group is still running after the time limit.
    EXPECT_FALSE(testing::processGroupOutlives(pid_t(tailscale.processIds().first())));
}

} // namespace
} // namespace kelvane
