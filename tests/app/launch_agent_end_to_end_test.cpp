/*
 * Installs the real agent with LaunchAgentInstaller into a PrivateLaunchd domain under a TempHome
 * and checks the result from outside. The checks cover the definition on disk, the gallery
 * configuration, the /api/health answer and launchctl print. The fixture creates the LaunchAgents
 * and Logs folders first. Each call builds a new installer from home.platform with a version, and
 * layout is rebuilt from home each time, so the checks read the paths the installer wrote.
 */
#include "platform/errors.h"
#include "service/launch_agent_installer.h"
#include "service/launch_agent_reader.h"
#include "service/program_time_limits.h"
#include "state/gallery_config_file.h"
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

// Gives an empty string when the body is not a JSON object or has no appVersion; the reinstall
// loop keeps polling on that.
QString reportedVersion(const testing::HttpAnswer& answer) {
    return QJsonDocument::fromJson(answer.body).object().value(QStringLiteral("appVersion")).toString();
}

// The real agent installed through the launchctl stand-in, in a private launchd domain.
class LaunchAgentEndToEnd : public ::testing::Test {
protected:
    LaunchAgentEndToEnd() {
        QDir().mkpath(home.path() + QStringLiteral("/Library/LaunchAgents"));
        QDir().mkpath(home.path() + QStringLiteral("/Library/Logs/Kelvane"));
    }

    QString healthURL() const { return launchd.healthURL(); }

    // The version, 4.2.0 by default, goes both to home.platform and to the installer.
    LaunchAgentInstaller installer(const QString& version = QStringLiteral("4.2.0")) const {
        const Platform platform = home.platform(version);
        return LaunchAgentInstaller(layout(), platform.systemPaths, version);
    }
    CompanionLayout layout() const { return CompanionLayout(home.platform().bases, home.uid); }

    testing::TempHome home;
    testing::PrivateLaunchd launchd{home};
    quint16 port = launchd.agentPort();
};

TEST_F(LaunchAgentEndToEnd, InstalledAgentRunsOwnedAndAnswersWithItsVersion) {
    testing::waitForTask(installer().install());

    EXPECT_TRUE(companionOwnsLaunchAgent(layout(), readInstalledLaunchAgent(layout())));
    EXPECT_EQ(installedServiceVersion(readInstalledLaunchAgent(layout())), QStringLiteral("4.2.0"));
    EXPECT_EQ(GalleryConfigFile(layout().configFile()).port(), port);
    EXPECT_EQ(reportedVersion(testing::waitForHttpOk(healthURL(), 30s)), QStringLiteral("4.2.0"));

    // launchctl print on the service target must succeed and report the job running, so launchd
    // itself holds the agent, not just something answering HTTP.
    const ProcessResult report = runChildProcess(
        home.launchctl, {QStringLiteral("print"), layout().serviceTarget()}, launchctlLimit());
    EXPECT_EQ(report.status, 0);
    EXPECT_TRUE(report.output.contains("state = running")) << report.output.constData();
}

// Repair & Restart replaces a running agent: launchd must let go of the old job before the new one loads.
TEST_F(LaunchAgentEndToEnd, ReinstallOverARunningAgentRestartsItWithTheNewVersion) {
    testing::waitForTask(installer().install());
    ASSERT_EQ(testing::waitForHttpOk(healthURL(), 30s).status, 200);

    // The two empty optionals keep their defaults; the third argument installs as version 4.1.9
    // over the running 4.2.0.
    testing::waitForTask(installer().install(std::nullopt, std::nullopt, QStringLiteral("4.1.9")));
    EXPECT_EQ(installedServiceVersion(readInstalledLaunchAgent(layout())), QStringLiteral("4.1.9"));
    testing::HttpAnswer answer;
    // The old agent may still answer for a while after the new definition is written, so health is
    // polled up to 100 times until it reports 4.1.9.
    for (int attempt = 0; attempt < 100 && reportedVersion(answer) != QStringLiteral("4.1.9"); ++attempt) {
        answer = testing::waitForHttpOk(healthURL(), 30s);
    }
    EXPECT_EQ(reportedVersion(answer), QStringLiteral("4.1.9"));
}

TEST_F(LaunchAgentEndToEnd, MissingResourcesAreReportedAsAnIncompleteRuntime) {
    // With no resources, install must throw a CompanionError; the check after the catch confirms
    // no plist was left behind.
    home.resources.reset();
    try {
        testing::waitForTask(installer().install());
        FAIL() << "installed without resources";
    } catch (const CompanionError& error) {
        EXPECT_EQ(error.userFacingDescription(),
                  QStringLiteral("The bundled agent runtime is incomplete. Reinstall Kelvane for Mac."));
    }
    EXPECT_FALSE(QFileInfo::exists(layout().launchAgentFile()));
}

} // namespace
} // namespace kelvane
