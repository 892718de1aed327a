/*
 * Runs CompanionController::installAndStart end to end and checks what the window would show. The
 * real agent runs in a PrivateLaunchd domain, with a FakeTailscale and files under a TempHome.
 * Most tests build a controller from home.platform with a version string, then use run to call
 * refresh and then installAndStart. They then read status, summary, errorMessage and the agent's
 * own /api/health answer. Failure cases use resources whose server.mjs exits at once, a
 * ScriptedHttpServer holding the port, a file where the LaunchAgents folder belongs, or a
 * FakeLaunchctl whose bootstrap fails. setHealthSleeper replaces the wait the controller makes
 * between health probes.
 */
#include "app/companion_controller.h"
#include "service/launch_agent_reader.h"
#include "support/fake_launchctl.h"
#include "support/fake_tailscale.h"
#include "support/http_probe.h"
#include "support/private_launchd.h"
#include "support/recording_desktop.h"
#include "support/scripted_http_server.h"
#include "support/temp_home.h"

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace kelvane {
namespace {

using namespace std::chrono_literals;

// Expected errorMessage when the new agent fails and the earlier agent set up by
// prepareAgentRollback is put back; it is compared whole.
const QString rollbackMessage =
    QStringLiteral("The new background companion did not start, so Kelvane restored the "
                   "previous working agent. Your settings and Keep state were preserved.");
// First sentence of the message when the agent never answers its health check; the error-log test
// appends a quoted line after it, so the text must match exactly.
const QString healthMessage =
    QStringLiteral("The background companion did not answer its health check after restarting.");

// Install & Start end to end: the real agent under the launchctl stand-in in a private launchd domain, the
// Tailscale double, files in a temporary home.
class InstallAndStart : public ::testing::Test {
protected:
    // Set before any controller is built, so every platform made from home afterwards uses the
    // FakeTailscale's candidates.
    InstallAndStart() { home.tailscaleCandidates = tailscale.candidates(); }

    // Resources whose agent script exits at once, as a broken new release would, after `script`.
    QString brokenResources(const QByteArray& script = {}) const {
        // The folder lives under the temporary home, and mkpath creates runtime/bin before the
        // link is placed in it.
        const QString folder = home.path() + QStringLiteral("/BrokenResources");
        QDir().mkpath(folder + QStringLiteral("/runtime/bin"));
        // Only node comes from the real resources, so the agent process starts; server.mjs runs
        // `script` and then exits with status 3, so the agent never reaches a health answer. With
        // the default empty `script`, the file holds just the exit line.
        QFile::link(QStringLiteral(KELVANE_RESOURCES_DIR "/runtime/bin/node"),
                    folder + QStringLiteral("/runtime/bin/node"));
        home.writeFile(QStringLiteral("BrokenResources/agent/server.mjs"), script + "process.exit(3);\n");
        return folder;
    }

    QString reportedVersion() const {
        // Returns the appVersion from the agent on the fixture's port; a body that is not a JSON
        // object, or one without that key, gives an empty string.
        const testing::HttpAnswer answer =
            testing::httpGet(QStringLiteral("http://localhost:%1/api/health").arg(port));
        return QJsonDocument::fromJson(answer.body).object().value(QStringLiteral("appVersion")).toString();
    }

    // Refresh runs first so installAndStart starts from the state on disk; waitFor blocks until
    // each coroutine finishes, running the event loop meanwhile.
    static void run(CompanionController& controller) {
        QCoro::waitFor(controller.refresh());
        QCoro::waitFor(controller.installAndStart());
    }

    // Declaration order matters: launchd is built from home, and port is read from launchd, so
    // these three members must keep this order.
    testing::TempHome home;
    // An existing configuration is kept, so the agent listens on a port nobody else uses.
    testing::PrivateLaunchd launchd{home};
    testing::FakeTailscale tailscale;
    quint16 port = launchd.agentPort();
};

TEST_F(InstallAndStart, NewMacEndsRunningAndServed) {
    // The version passed to platform is the one the installed agent should report from
    // /api/health.
    CompanionController controller(home.platform(QStringLiteral("3.0.0")));
    std::vector<bool> busyValues;
    // Connected before run, so any busy change made by refresh would also be recorded.
    QObject::connect(&controller, &CompanionController::busyChanged,
                     [&] { busyValues.push_back(controller.busy()); });
    run(controller);

    EXPECT_FALSE(controller.showingError()) << controller.errorMessage().toStdString();
    EXPECT_EQ(controller.status(), CompanionStatus::running);
    EXPECT_EQ(controller.summary(), QStringLiteral("This Mac is ready for your gallery."));
    EXPECT_EQ(controller.mainActionLabel(), QStringLiteral("Open Gallery"));
    EXPECT_TRUE(controller.tailscaleServeReady());
    EXPECT_EQ(reportedVersion(), QStringLiteral("3.0.0"));
    // Exactly one true then one false: busy was set once and cleared once across the whole refresh
    // and install.
    EXPECT_EQ(busyValues, (std::vector<bool>{true, false}));
    EXPECT_TRUE(QFileInfo(controller.layout().logsDirectory()).isDir());
}

TEST_F(InstallAndStart, ServeFailureIsShownButTheCompanionStillRuns) {
    // disableServe makes the FakeTailscale refuse Serve; the agent itself still installs and
    // answers.
    tailscale.disableServe();
    CompanionController controller(home.platform(QStringLiteral("3.0.0")));
    run(controller);

    EXPECT_TRUE(controller.showingError());
    EXPECT_EQ(controller.errorMessage(), QStringLiteral("Serve is not enabled on your tailnet."));
    EXPECT_EQ(reportedVersion(), QStringLiteral("3.0.0"));
    // The agent answers with 3.0.0, yet status reads stopped, so the status depends on Serve as
    // well as on the agent.
    EXPECT_EQ(controller.status(), CompanionStatus::stopped);
    EXPECT_FALSE(controller.busy());
}

// Tailscale waits, without end, for Serve to be turned on for the tailnet; Install & Start gives the user the
// address that does it instead of a time-out, and the window can open it.
TEST_F(InstallAndStart, ServeNotYetTurnedOnGivesTheAddressThatTurnsItOn) {
    tailscale.leaveServeNotEnabled();
    // The address the controller is expected to pass through unchanged, both in its message and to
    // the desktop.
    const QString address = QStringLiteral("https://login.tailscale.com/f/serve?node=nFakeN0de1CNTRL");
    CompanionController controller(home.platform(QStringLiteral("3.0.0")));
    testing::RecordingDesktop desktop;
    // RecordingDesktop records URLs in openedUrls, so the test can check what the controller asked
    // to open.
    controller.setDesktop(&desktop);
    run(controller);

    EXPECT_EQ(
        controller.errorMessage(),
        QStringLiteral("Tailscale Serve is not turned on for your tailnet yet. Open %1 to turn it on, then "
                       "choose Repair & Restart.")
            .arg(address));
    EXPECT_EQ(controller.serveTurnOnAddress(), address);
    EXPECT_EQ(reportedVersion(), QStringLiteral("3.0.0"));
    // Hands the stored address to the desktop; exactly one URL must be recorded.
    controller.openServeTurnOnPage();
    EXPECT_EQ(desktop.openedUrls, QList<QUrl>{QUrl(address)});

    // Removing this marker in the fake's state directory turns Serve on, so a second
    // installAndStart succeeds without a refresh and clears the stored address.
    QFile::remove(tailscale.stateDirectory() + QStringLiteral("/serve-not-enabled"));
    QCoro::waitFor(controller.installAndStart());
    EXPECT_EQ(controller.serveTurnOnAddress(), QString());
    EXPECT_EQ(controller.status(), CompanionStatus::running);
    // desktop is a local declared after controller and is destroyed first, so the controller's
    // pointer to it is cleared here.
    controller.setDesktop(nullptr);
}

TEST_F(InstallAndStart, BrokenNewAgentFallsBackToThePreviousOne) {
    // Built before home.resources changes, so it uses the real resources; prepareAgentRollback
    // leaves a 2.9.0 agent for the failing 3.0.0 start to fall back to.
    CompanionController previous(home.platform(QStringLiteral("2.9.0")));
    previous.prepareAgentRollback();

    // Affects only platforms made from now on, so this controller installs the agent that exits at
    // once.
    home.resources = brokenResources();
    CompanionController controller(home.platform(QStringLiteral("3.0.0")));
    // Short real pauses: the restored agent still needs a moment to start listening.
    controller.setHealthSleeper([](std::chrono::milliseconds) { return QCoro::sleepFor(200ms); });
    run(controller);

    EXPECT_EQ(controller.errorMessage(), rollbackMessage);
    EXPECT_TRUE(controller.showingError());
    // Both the live health answer and the definition on disk must report 2.9.0, showing the
    // earlier agent was really put back.
    EXPECT_EQ(reportedVersion(), QStringLiteral("2.9.0"));
    // The restored agent is older than the controller's 3.0.0, so status reads needsUpdate rather
    // than running.
    EXPECT_EQ(controller.status(), CompanionStatus::needsUpdate);
    EXPECT_EQ(installedServiceVersion(readInstalledLaunchAgent(controller.layout())),
              QStringLiteral("2.9.0"));
}

TEST_F(InstallAndStart, BrokenNewAgentWithoutAnEarlierCopyReportsTheHealthCheck) {
    home.resources = brokenResources();
    CompanionController controller(home.platform(QStringLiteral("3.0.0")));
    // The sleeper returns at once, so the health probes run back to back; with no earlier agent
    // there is nothing to restore.
    controller.setHealthSleeper([](std::chrono::milliseconds) -> QCoro::Task<> { co_return; });
    run(controller);

    EXPECT_EQ(controller.errorMessage(), healthMessage);
    // The definition stays installed even though the agent never answered.
    EXPECT_TRUE(controller.installed());
    EXPECT_NE(controller.status(), CompanionStatus::running);
    EXPECT_FALSE(controller.busy());
}

// The health check's sentence comes first, then what the agent itself wrote during this start.
TEST_F(InstallAndStart, BrokenNewAgentSaysWhyFromItsErrorLog) {
    // The agent writes one timestamped stderr line containing a control character, then exits.
    home.resources = brokenResources("process.stderr.write(`${new Date().toISOString()} kelvane-agent: "
                                     "cannot read \\u0007the configuration\\n`);\n");
    CompanionController controller(home.platform(QStringLiteral("3.0.0")));
    controller.setHealthSleeper([](std::chrono::milliseconds) { return QCoro::sleepFor(50ms); });
    // An older line is put into the error log before the start; it must not appear in the message,
    // so only what this start wrote is quoted.
    QDir().mkpath(controller.layout().logsDirectory());
    QFile earlier(controller.layout().agentErrorLogFile());
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("2020-01-01T00:00:00.000Z kelvane-agent: a complaint from an earlier start\n");
    earlier.close();
    run(controller);

    // Trace: "<ISO time> kelvane-agent: cannot read <control>the configuration" becomes "cannot
    // read the configuration"; the timestamp, the agent name and the control character are
    // dropped.
    EXPECT_EQ(controller.errorMessage(),
              healthMessage +
                  QStringLiteral(" The companion's error log says: “cannot read the configuration”"));
    EXPECT_NE(controller.status(), CompanionStatus::running);
}

// Another program holds the agent's port and even answers with our version: that is not our agent.
TEST_F(InstallAndStart, AnotherProgramOnThePortIsNamed) {
    // The server takes the agent's port before the controller starts and answers with a healthy
    // body carrying the same 3.0.0, so a matching version alone must not be taken as the agent.
    testing::ScriptedHttpServer impostor(port);
    impostor.answerWith(testing::ScriptedAnswer::respond(200, R"({"status":"ok","appVersion":"3.0.0"})"));
    CompanionController controller(home.platform(QStringLiteral("3.0.0")));
    controller.setHealthSleeper([](std::chrono::milliseconds) { return QCoro::sleepFor(50ms); });
    run(controller);

    const QString message = controller.errorMessage();
    // The program name at the front is not fixed, so only the opening and the tail are compared.
    EXPECT_TRUE(message.startsWith(QStringLiteral("Another program ("))) << message.toStdString();
    EXPECT_TRUE(message.endsWith(
        QStringLiteral(", process %1) is using port %2, so the companion cannot start. Quit that program or "
                       "choose another port in “%3”.")
            .arg(QCoreApplication::applicationPid())
            .arg(port)
            .arg(controller.layout().configFile())))
        << message.toStdString();
    EXPECT_NE(controller.status(), CompanionStatus::running);
}

TEST_F(InstallAndStart, PreparationFailureInstallsNothing) {
    // A plain file where the LaunchAgents folder belongs makes preparation fail before any
    // definition is written.
    home.writeFile(QStringLiteral("Library/LaunchAgents"), "a file where the folder belongs");
    CompanionController controller(home.platform(QStringLiteral("3.0.0")));
    run(controller);

    EXPECT_TRUE(controller.showingError());
    EXPECT_FALSE(controller.installed());
    EXPECT_EQ(controller.status(), CompanionStatus::needsInstall);
    EXPECT_FALSE(controller.busy());
}

// A launchctl that cannot load the definition leaves `installed` as it was until the closing refresh
// reads what is on disk.
TEST_F(InstallAndStart, FailedLoadDoesNotMarkTheCompanionInstalled) {
    // bootstrap prints a launchctl-style error and exits with status 5; the controller is expected
    // to show that stderr line as its message.
    const testing::FakeLaunchctl launchctl(
        home, {.bootstrap = "echo 'Bootstrap failed: 5: Input/output error' >&2; exit 5"});
    home.launchctl = launchctl.path();
    CompanionController controller(home.platform(QStringLiteral("3.0.0")));
    // The first statusChanged is taken as the start of the closing refresh; an installedChanged
    // seen before that flag is set means installed was written during the failed load.
    bool refreshing = false;
    bool writtenBeforeTheRefresh = false;
    QObject::connect(&controller, &CompanionController::statusChanged, [&] { refreshing = true; });
    QObject::connect(&controller, &CompanionController::installedChanged,
                     [&] { writtenBeforeTheRefresh = writtenBeforeTheRefresh || !refreshing; });
    // Unlike run, no refresh comes first, so installed starts at its initial value.
    QCoro::waitFor(controller.installAndStart());

    EXPECT_EQ(controller.errorMessage(), QStringLiteral("Bootstrap failed: 5: Input/output error"));
    EXPECT_TRUE(refreshing);
    EXPECT_FALSE(writtenBeforeTheRefresh);
}

} // namespace
} // namespace kelvane
