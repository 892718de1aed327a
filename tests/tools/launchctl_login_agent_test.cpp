// After a boot-out, running what the login entry runs brings the real background agent back, as a new login
// would.
#include "launchctl_harness.h"
#include "login_entry_reading.h"
#include "support/free_port.h"
#include "support/http_probe.h"
#include "support/qt_print.h"
#include "systemctl_double.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>
#include <ostream>

namespace kelvane::testing {
namespace {

using namespace std::chrono_literals;

// Label of the agent's definition file and of every bootout and print in this file.
const QString agentLabel = QStringLiteral("com.fennmoor.kelvane-agent");
// The health answer must report this version, showing that the running agent got this job's
// environment.
const QString agentVersion = QStringLiteral("7.3.2-login");

// When true, the systemctl double answers and the login command comes from the systemd unit; when
// false, it comes from the autostart entry.
struct LoginCase {
    const char* name;
    bool userManagerAnswers;
};

void PrintTo(const LoginCase& row, std::ostream* out) {
    *out << row.name;
}

class AgentAtLogin : public ::testing::TestWithParam<LoginCase> {
protected:
    // A fresh loopback port for each test. Without the built runtime, the ASSERT ends the test
    // before anything is bootstrapped.
    void SetUp() override {
        port = freeLoopbackPort();
        const std::optional<JobPlist> agent = realAgentJob(agentLabel, agentVersion, port, work.path());
        ASSERT_TRUE(agent) << "build kelvane_resources first";
        job = *agent;
        launchd.setVariable(QStringLiteral("PATH"), systemctl.folder());
    }

    QString healthUrl() const { return QStringLiteral("http://127.0.0.1:%1/api/health").arg(port); }
    std::optional<long> agentPid() const { return reportNumber(launchd.print(agentLabel).output, "pid"); }

    // Waits up to 20 seconds for a 200 and prints the agent's error log if none comes. An ASSERT
    // here ends only this helper, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
    void expectHealthy() const {
        const HttpAnswer health = waitForHttpOk(healthUrl(), 20s);
        ASSERT_EQ(health.status, 200) << readFile(job.standardErrorPath).toStdString();
        EXPECT_EQ(
            QJsonDocument::fromJson(health.body).object().value(QStringLiteral("appVersion")).toString(),
            agentVersion);
    }

    QString unitFile() const {
        return launchd.configHome() + QStringLiteral("/systemd/user/kelvane-login-agents.service");
    }
    QString autostartFile() const {
        return launchd.configHome() + QStringLiteral("/autostart/kelvane-login-agents.desktop");
    }

    // What a login does with the entry: systemd runs ExecStart as it splits it; a desktop session's
    // autostart is played by GLib's launcher, which reads the desktop entry's Exec by its own rules. The
    // entry itself goes with the boot-out, so it is read (or kept) before that.
    QStringList loginCommand() const {
        // ExecStart is split by systemd's quoting rules. A missing key or a line that cannot be
        // split gives an empty command, which the test then rejects.
        if (GetParam().userManagerAnswers) {
            const std::optional<QString> execStart =
                entryValue(QString::fromUtf8(readFile(unitFile())), QStringLiteral("Service"),
                           QStringLiteral("ExecStart"));
            return systemdCommandWords(execStart.value_or(QString())).value_or(QStringList());
        }
        // QFile::copy does not overwrite; a failed copy also gives an empty command.
        const QString kept = work.filePath(QStringLiteral("kelvane-login-agents.desktop"));
        if (!QFile::copy(autostartFile(), kept)) {
            return {};
        }
        return {QStringLiteral("gio"), QStringLiteral("launch"), kept};
    }

    // Declared first so that it goes last: the jobs are booted out before their folders are removed.
    QTemporaryDir work;
    // The user manager answers only in the SystemdUnit case; the double's folder goes on PATH in
    // SetUp.
    SystemctlDouble systemctl{GetParam().userManagerAnswers ? UserManager::readsOurFolder
                                                            : UserManager::absent};
    LaunchdDomain launchd;
    // Copied from realAgentJob in SetUp; the test writes it as the definition and prints its error
    // log on failure.
    JobPlist job;
    quint16 port = 0;
};

// The definition goes into the LaunchAgents folder, where agents get a login entry. The login
// command is read while that entry still exists.
TEST_P(AgentAtLogin, EntrysCommandBringsTheAgentBackAfterABootout) {
    QDir().mkpath(launchd.launchAgentsFolder());
    const QString definition = launchd.launchAgentsFolder() + QLatin1Char('/') + agentLabel + ".plist";
    writeFile(definition, job.xml());
    const LaunchctlResult bootstrapped = launchd.bootstrap(definition, agentLabel);
    ASSERT_EQ(bootstrapped.status, 0) << bootstrapped.error.toStdString();
    ASSERT_NO_FATAL_FAILURE(expectHealthy());
    const QStringList command = loginCommand();
    ASSERT_FALSE(command.isEmpty());
    const std::optional<long> pid = agentPid();
    ASSERT_TRUE(pid);

    // After the bootout, the agent's process must be gone or a zombie, and the health probe must
    // give status 0 rather than the earlier 200.
    ASSERT_EQ(launchd.bootout(agentLabel).status, 0);
    ASSERT_TRUE(processGone(static_cast<pid_t>(*pid)));
    ASSERT_EQ(httpGet(healthUrl()).status, 0);

    QProcess login;
    // The domain's environment carries the private data and config homes and the PATH with the
    // double, so the login command sees the same LaunchAgents folder.
    login.setProcessEnvironment(launchd.environment());
    login.start(command.first(), command.mid(1));
    ASSERT_TRUE(login.waitForFinished(60'000));
    EXPECT_EQ(login.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(login.exitCode(), 0) << login.readAllStandardError().toStdString();

    // The agent must answer again from a new process. It must be running with a run count of 1,
    // because it was loaded afresh, and have a different pid.
    ASSERT_NO_FATAL_FAILURE(expectHealthy());
    const LaunchctlResult report = launchd.print(agentLabel);
    EXPECT_TRUE(report.output.contains(QStringLiteral("\n\tstate = running\n")))
        << report.output.toStdString();
    EXPECT_EQ(reportNumber(report.output, "runs"), 1);
    EXPECT_NE(agentPid(), pid);
}

INSTANTIATE_TEST_SUITE_P(Launchctl, AgentAtLogin,
                         ::testing::Values(LoginCase{.name = "SystemdUnit", .userManagerAnswers = true},
                                           LoginCase{.name = "AutostartEntry", .userManagerAnswers = false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace kelvane::testing
