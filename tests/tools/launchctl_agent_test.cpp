// The launchctl stand-in running the real background agent on the machine's Node.js.
#include "launchctl_harness.h"
#include "support/free_port.h"
#include "support/http_probe.h"

#include <QFileInfo>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <csignal>
#include <gtest/gtest.h>

namespace kelvane::testing {
namespace {

using namespace std::chrono_literals;

// The label names the job for every launchctl call in these tests and also names the definition
// file written by bootstrap().
const QString agentLabel = QStringLiteral("com.fennmoor.kelvane-agent");
// The version handed to realAgentJob, which the health answer must echo back as appVersion: this
// shows that the process answering on the port is this test's agent.
const QString agentVersion = QStringLiteral("7.3.1-test");

// Parses the body as JSON and reads appVersion; a body that is not a JSON object, or lacks that
// key, gives an empty string, so the version check fails instead of crashing.
QString appVersionOf(const HttpAnswer& answer) {
    return QJsonDocument::fromJson(answer.body).object().value(QStringLiteral("appVersion")).toString();
}

// Each test gets its own free loopback port, temporary folder, launchd domain and real agent job,
// so nothing loaded by one test is seen by another.
class AgentJobTest : public ::testing::Test {
protected:
    // A fatal failure here ends SetUp early, and gtest then does not run the test body, so tests
    // may assume job is filled in.
    void SetUp() override {
        port = freeLoopbackPort();
        const std::optional<JobPlist> agent = realAgentJob(agentLabel, agentVersion, port, work.path());
        ASSERT_TRUE(agent) << "build kelvane_resources first";
        job = *agent;
    }

    // Every call writes to the same <label>.plist in the work folder, so a second bootstrap
    // overwrites the file of a job that is already loaded.
    LaunchctlResult bootstrap(const QByteArray& definition) {
        const QString path = work.filePath(agentLabel + QStringLiteral(".plist"));
        writeFile(path, definition);
        return launchd.bootstrap(path, agentLabel);
    }

    QString healthUrl() const { return QStringLiteral("http://127.0.0.1:%1/api/health").arg(port); }

    // Reads the pid line from launchctl print, as reportNumber finds it; the restart test compares
    // successive values of this.
    std::optional<long> agentPid() const { return reportNumber(launchd.print(agentLabel).output, "pid"); }

    // Uses ASSERT, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop on failure; it waits up
    // to 20 seconds for a 200 and shows the agent's stderr log if none comes.
    void bootstrapHealthyAgent() {
        const LaunchctlResult result = bootstrap(job.xml());
        ASSERT_EQ(result.status, 0) << result.error.toStdString();
        const HttpAnswer health = waitForHttpOk(healthUrl(), 20s);
        ASSERT_EQ(health.status, 200) << readFile(job.standardErrorPath).toStdString();
        ASSERT_EQ(appVersionOf(health), agentVersion);
    }

    // Declared first so that it goes last: the jobs are booted out before their folder is removed.
    QTemporaryDir work;
    LaunchdDomain launchd;
    JobPlist job;
    // Stays 0 until SetUp picks a free port.
    quint16 port = 0;
};

enum class Encoding { xml, binary };

class AgentDefinitionEncoding : public AgentJobTest, public ::testing::WithParamInterface<Encoding> {};

TEST_P(AgentDefinitionEncoding, BootstrappedAgentIsReportedRunningAndAnswersHealth) {
    // The binary case converts the same XML through binaryPlist, so both encodings describe an
    // identical job.
    const QByteArray definition = GetParam() == Encoding::xml ? job.xml() : binaryPlist(job.xml());
    const LaunchctlResult bootstrapped = bootstrap(definition);
    ASSERT_EQ(bootstrapped.status, 0) << bootstrapped.error.toStdString();
    EXPECT_EQ(bootstrapped.error, QString());

    const LaunchctlResult report = launchd.print(agentLabel);
    ASSERT_EQ(report.status, 0) << report.error.toStdString();
    // The report must be framed exactly: "<service target> = {\n" first, tab-indented "key =
    // value" lines, then "\n}\n" last.
    EXPECT_TRUE(report.output.startsWith(launchd.serviceTarget(agentLabel) + QStringLiteral(" = {\n")));
    EXPECT_TRUE(report.output.contains(QStringLiteral("\n\tstate = running\n")));
    EXPECT_TRUE(
        report.output.contains(QStringLiteral("\n\tprogram = ") + job.programArguments.first() + "\n"));
    EXPECT_TRUE(report.output.contains(QStringLiteral("\n\tstdout path = ") + job.standardOutPath + "\n"));
    EXPECT_TRUE(report.output.contains(QStringLiteral("\n\tstderr path = ") + job.standardErrorPath + "\n"));
    EXPECT_EQ(reportNumber(report.output, "runs"), 1);
    // value_or(0) makes a missing pid fail the greater-than-zero check instead of passing
    // silently.
    EXPECT_GT(reportNumber(report.output, "pid").value_or(0), 0);
    EXPECT_TRUE(report.output.endsWith(QStringLiteral("\n}\n")));

    const HttpAnswer health = waitForHttpOk(healthUrl(), 20s);
    EXPECT_EQ(health.status, 200) << readFile(job.standardErrorPath).toStdString();
    EXPECT_EQ(appVersionOf(health), agentVersion);
}

INSTANTIATE_TEST_SUITE_P(Launchctl, AgentDefinitionEncoding,
                         ::testing::Values(Encoding::xml, Encoding::binary),
                         [](const auto& info) { return info.param == Encoding::xml ? "Xml" : "Binary"; });

TEST_F(AgentJobTest, KilledAgentComesBackAndItsLogIsAppended) {
    const QByteArray earlier = "line from an earlier run\n";
    // Seeds the stdout log before the first start, so the test can check later that starts append
    // to it and never truncate it.
    writeFile(job.standardOutPath, earlier);
    ASSERT_NO_FATAL_FAILURE(bootstrapHealthyAgent());
    const std::optional<long> first = agentPid();
    ASSERT_TRUE(first);

    // SIGKILL cannot be caught, so the agent gets no chance to shut down cleanly; any new process
    // has to come from the supervisor restarting it.
    ASSERT_EQ(::kill(static_cast<pid_t>(*first), SIGKILL), 0);

    // value_or(*first) treats a missing pid (between the death and the restart) as unchanged, so
    // the wait succeeds only once a different pid is reported.
    EXPECT_TRUE(waitUntil([&] { return agentPid().value_or(*first) != *first; }, 20s));
    EXPECT_EQ(waitForHttpOk(healthUrl(), 20s).status, 200);
    const LaunchctlResult report = launchd.print(agentLabel);
    EXPECT_EQ(reportNumber(report.output, "runs"), 2);
    EXPECT_TRUE(report.output.contains(QStringLiteral("\tlast terminating signal = ")));
    // 9 is SIGKILL's signal number, matching the kill above.
    EXPECT_TRUE(report.output.contains(QStringLiteral(": 9\n")));
    // The agent writes one line per start; both starts must be there after the earlier text.
    EXPECT_TRUE(waitUntil([&] { return readFile(job.standardOutPath).count("listening") == 2; }, 10s))
        << readFile(job.standardOutPath).toStdString();
    EXPECT_TRUE(readFile(job.standardOutPath).startsWith(earlier));
}

TEST_F(AgentJobTest, BootoutReturnsOnlyOnceTheAgentHasStopped) {
    ASSERT_NO_FATAL_FAILURE(bootstrapHealthyAgent());
    const std::optional<long> pid = agentPid();
    ASSERT_TRUE(pid);

    const LaunchctlResult bootout = launchd.bootout(agentLabel);
    ASSERT_EQ(bootout.status, 0) << bootout.error.toStdString();

    // Checked straight after bootout returns, with no waiting, because bootout must not return
    // before the process is gone.
    EXPECT_TRUE(processGone(static_cast<pid_t>(*pid)));
    // Status 0 rather than any HTTP status: nothing should be answering on the port any more.
    EXPECT_EQ(httpGet(healthUrl()).status, 0);
    EXPECT_TRUE(readFile(job.standardOutPath).contains("SIGTERM received")) << "stopped without SIGTERM";

    const LaunchctlResult report = launchd.print(agentLabel);
    // 113 and the "Bad request" text are the same answer print gives for a label that was never
    // loaded.
    EXPECT_EQ(report.status, 113);
    EXPECT_EQ(report.output, QString());
    EXPECT_EQ(report.error,
              QStringLiteral("Bad request.\nCould not find service \"%1\" in domain for user gui: %2\n")
                  .arg(agentLabel)
                  .arg(::getuid()));
    // A second bootout finds nothing loaded, so it gets launchctl's "No such process" answer with
    // status 3.
    const LaunchctlResult second = launchd.bootout(agentLabel);
    EXPECT_EQ(second.status, 3);
    EXPECT_EQ(second.error, QStringLiteral("Boot-out failed: 3: No such process\n"));
}

TEST_F(AgentJobTest, SecondBootstrapOfALoadedLabelFailsAndLeavesTheAgentAlone) {
    ASSERT_NO_FATAL_FAILURE(bootstrapHealthyAgent());
    const std::optional<long> pid = agentPid();

    // Rewrites and bootstraps the same definition while the label is still loaded.
    const LaunchctlResult second = bootstrap(job.xml());

    EXPECT_EQ(second.status, 5);
    EXPECT_EQ(second.error, QStringLiteral("Bootstrap failed: 5: Input/output error\n"));
    // An unchanged pid, together with runs still at 1, shows the running agent was neither
    // restarted nor joined by a second instance.
    EXPECT_EQ(agentPid(), pid);
    EXPECT_EQ(reportNumber(launchd.print(agentLabel).output, "runs"), 1);
    EXPECT_EQ(httpGet(healthUrl()).status, 200);
}

} // namespace
} // namespace kelvane::testing
