/*
 * Checks end to end that a rollback copy of the built agent can be restored and answers the health
 * check with its version. The test writes a configuration holding a free loopback port into a
 * temporary home, and prepares the rollback for that home's layout. It then hands
 * restoreRollbackAgent a start callback that launches the copy through one shared QProcess, with
 * the configuration path and version in its environment. Finally it checks that the process runs
 * from inside the rollback directory, waits for its health answer, and stops it.
 */
#include "service/agent_health.h"
#include "service/agent_rollback.h"
#include "support/free_port.h"
#include "support/qt_print.h"
#include "support/task_wait.h"
#include "support/temp_home.h"

#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

namespace kelvane {
namespace {

// The whole way back with the real agent: copy the build's resources aside, restore the copy by starting
// its runtime directly (as launchd would), and wait for it with the real pauses.
TEST(RestoredAgent, CopyOfTheRealAgentAnswersTheHealthCheckWithItsVersion) {
    ASSERT_TRUE(QFileInfo(QStringLiteral(KELVANE_RESOURCES_DIR "/runtime/bin/node")).isExecutable())
        << "build the kelvane_resources target first";
    const testing::TempHome home;
    const int port = testing::freeLoopbackPort();
    const QString config =
        home.writeFile(QStringLiteral("Library/Application Support/Kelvane/gallery.config.json"),
                       R"({"port": )" + QByteArray::number(port) + "}\n");
    const CompanionLayout layout(home.platform().bases, home.uid);
    const QString version = QStringLiteral("0.9.1");
    // The rollback copy must exist before restoreRollbackAgent runs, since the program the test
    // expects is started from the rollback directory.
    prepareAgentRollback(layout, version);

    QProcess agent;
    // The agent's standard error goes to the test's own standard error, so a crash of the restored
    // copy shows up in the test log.
    agent.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const auto start = [&](const QString& node, const QString& script,
                           const QString& appVersion) -> QCoro::Task<> {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("KELVANE_CONFIG"), config);
        environment.insert(QStringLiteral("KELVANE_APP_VERSION"), appVersion);
        agent.setProcessEnvironment(environment);
        agent.start(node, {script});
        co_return;
    };
    ASSERT_EQ(testing::waitForTask(restoreRollbackAgent(layout, start)), version);
    ASSERT_TRUE(agent.waitForStarted()) << agent.errorString().toStdString();
    // The trailing slash keeps a sibling directory whose name merely begins with the rollback path
    // from passing.
    EXPECT_TRUE(agent.program().startsWith(layout.rollbackDirectory() + QLatin1Char('/')));

    EXPECT_NO_THROW(testing::waitForTask(waitForAgentHealth(port, version)));

    agent.terminate();
    // terminate only asks the process to stop; if it is still running after 10 seconds, it is
    // killed and reaped so it cannot outlive the test.
    if (!agent.waitForFinished(10000)) {
        agent.kill();
        agent.waitForFinished();
    }
}

} // namespace
} // namespace kelvane
