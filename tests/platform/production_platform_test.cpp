/*
 * Runs the built command-line front end as a child process against a temporary home and checks the
 * paths it prints for resources, the launchctl tool, the configuration file and the launch agent
 * file. runCli builds the child's environment, waits for it and returns its standard output, so
 * each test only searches the printed lines. The build-tree cases expect paths beside the
 * executable or under the home's data folder. The installed case first runs cmake --install into a
 * prefix inside the home and expects resources under that prefix's share folder.
 */
#include "support/temp_home.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

namespace kelvane {
namespace {

// Runs the headless front end as a user would, with a private home, and returns what it printed.
QString runCli(const QString& executable, const QString& home, const QString& dataHome = {}) {
    QProcess process;
    // Starting from the system environment keeps PATH and similar settings, while HOME points at
    // the temporary home so paths derived from it land there.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    // Both XDG variables are dropped so the host's settings cannot change the printed paths; with
    // neither set, the first test expects the data folder under HOME/.local/share.
    environment.remove(QStringLiteral("XDG_DATA_HOME"));
    environment.remove(QStringLiteral("XDG_CACHE_HOME"));
    if (!dataHome.isEmpty()) {
        environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    }
    process.setProcessEnvironment(environment);
    process.start(executable, {});
    // The child gets up to 60 seconds; a non-zero exit code fails the test and shows what the
    // child wrote to standard error.
    process.waitForFinished(60000);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Set at compile time to the build tree, where the tests find both the executable and the
// launchctl beside it.
const QString buildDir = QStringLiteral(KELVANE_BUILD_DIR);

TEST(ProductionPlatform, BuildTreeFindsResourcesAndStandInsBesideTheExecutable) {
    testing::TempHome home;
    const QString output = runCli(buildDir + QStringLiteral("/kelvane-cli"), home.path());
    EXPECT_TRUE(output.contains(QStringLiteral("Resources: ") + QStringLiteral(KELVANE_RESOURCES_DIR) + '\n'))
        << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("launchctl: ") + buildDir + QStringLiteral("/launchctl\n")));
    EXPECT_TRUE(output.contains(QStringLiteral("Configuration: ") + home.path() +
                                QStringLiteral("/.local/share/Kelvane/gallery.config.json\n")));
    EXPECT_TRUE(
        output.contains(QStringLiteral("Launch agent: ") + home.path() +
                        QStringLiteral("/.local/share/LaunchAgents/com.fennmoor.kelvane-agent.plist\n")));
}

TEST(ProductionPlatform, DataFolderFollowsXdgDataHome) {
    testing::TempHome home;
    const QString dataHome = home.path() + QStringLiteral("/data");
    const QString output = runCli(buildDir + QStringLiteral("/kelvane-cli"), home.path(), dataHome);
    EXPECT_TRUE(output.contains(QStringLiteral("Configuration: ") + dataHome +
                                QStringLiteral("/Kelvane/gallery.config.json\n")))
        << output.toStdString();
}

TEST(ProductionPlatform, InstalledTreeFindsResourcesUnderShare) {
    testing::TempHome home;
    const QString prefix = home.path() + QStringLiteral("/prefix");
    QProcess install;
    install.start(QStringLiteral("cmake"),
                  {QStringLiteral("--install"), buildDir, QStringLiteral("--prefix"), prefix});
    // The install gets up to 120 seconds, and a failed install stops the test before the installed
    // copy is run.
    ASSERT_TRUE(install.waitForFinished(120000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().toStdString();

    const QString output = runCli(prefix + QStringLiteral("/bin/kelvane-cli"), home.path());
    EXPECT_TRUE(output.contains(QStringLiteral("Resources: ") + prefix +
                                QStringLiteral("/share/kelvane/resources\n")))
        << output.toStdString();
    EXPECT_TRUE(
        QFileInfo(prefix + QStringLiteral("/share/kelvane/resources/runtime/bin/node")).isExecutable());
    EXPECT_TRUE(QFileInfo(prefix + QStringLiteral("/share/kelvane/resources/agent/server.mjs")).isFile());
}

} // namespace
} // namespace kelvane
