#include "app/companion_controller.h"
#include "support/http_probe.h"
#include "support/private_launchd.h"
#include "support/task_wait.h"
#include "support/temp_home.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace kelvane {
namespace {

using namespace std::chrono_literals;

QString reportedVersion(const testing::HttpAnswer& answer) {
    return QJsonDocument::fromJson(answer.body).object().value(QStringLiteral("appVersion")).toString();
}

// The controller installing the real agent through the launchctl stand-in, in a private launchd domain.
class LaunchAgentEndToEnd : public ::testing::Test {
protected:
    LaunchAgentEndToEnd() {
        QDir().mkpath(home.path() + QStringLiteral("/Library/LaunchAgents"));
        QDir().mkpath(home.path() + QStringLiteral("/Library/Logs/Kelvane"));
    }

    QString healthURL() const { return launchd.healthURL(); }

    testing::TempHome home;
    testing::PrivateLaunchd launchd{home};
    quint16 port = launchd.agentPort();
};

TEST_F(LaunchAgentEndToEnd, InstalledAgentRunsOwnedAndAnswersWithItsVersion) {
    CompanionController controller(home.platform(QStringLiteral("4.2.0")));
    testing::waitForTask(controller.installLaunchAgent());

    EXPECT_TRUE(controller.installed());
    EXPECT_TRUE(controller.companionOwnsLaunchAgent());
    EXPECT_EQ(controller.installedServiceVersion(), QStringLiteral("4.2.0"));
    EXPECT_EQ(controller.currentPort(), port);
    EXPECT_EQ(reportedVersion(testing::waitForHttpOk(healthURL(), 30s)), QStringLiteral("4.2.0"));

    const ProcessResult report = CompanionController::run(
        home.launchctl, {QStringLiteral("print"), controller.layout().serviceTarget()}, launchctlLimit());
    EXPECT_EQ(report.status, 0);
    EXPECT_TRUE(report.output.contains("state = running")) << report.output.constData();
}

// Repair & Restart replaces a running agent: launchd must let go of the old job before the new one loads.
TEST_F(LaunchAgentEndToEnd, ReinstallOverARunningAgentRestartsItWithTheNewVersion) {
    CompanionController controller(home.platform(QStringLiteral("4.2.0")));
    testing::waitForTask(controller.installLaunchAgent());
    ASSERT_EQ(testing::waitForHttpOk(healthURL(), 30s).status, 200);

    testing::waitForTask(controller.installLaunchAgent(std::nullopt, std::nullopt, QStringLiteral("4.1.9")));
    EXPECT_EQ(controller.installedServiceVersion(), QStringLiteral("4.1.9"));
    testing::HttpAnswer answer;
    for (int attempt = 0; attempt < 100 && reportedVersion(answer) != QStringLiteral("4.1.9"); ++attempt) {
        answer = testing::waitForHttpOk(healthURL(), 30s);
    }
    EXPECT_EQ(reportedVersion(answer), QStringLiteral("4.1.9"));
}

TEST_F(LaunchAgentEndToEnd, FailedLoadLeavesInstalledUnchanged) {
    home.launchctl = QStringLiteral("/nonexistent/launchctl");
    CompanionController controller(home.platform());
    EXPECT_THROW(testing::waitForTask(controller.installLaunchAgent()), CompanionError);
    EXPECT_FALSE(controller.installed());
}

TEST_F(LaunchAgentEndToEnd, MissingResourcesAreReportedAsAnIncompleteRuntime) {
    home.resources.reset();
    CompanionController controller(home.platform());
    try {
        testing::waitForTask(controller.installLaunchAgent());
        FAIL() << "installed without resources";
    } catch (const CompanionError& error) {
        EXPECT_EQ(error.userFacingDescription(),
                  QStringLiteral("The bundled agent runtime is incomplete. Reinstall Kelvane for Mac."));
    }
    EXPECT_FALSE(QFileInfo::exists(controller.layout().launchAgentFile()));
}

} // namespace
} // namespace kelvane
