#include "controller_actions.h"
#include "support/event_wait.h"
#include "window_scene.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <gtest/gtest.h>

namespace kelvane {
namespace {

using testing::SceneSetup;

const SceneSetup running{.installedVersion = testing::sceneVersion, .serveConfigured = true};
const UpdateItem update = testing::updateTo(QStringLiteral("2.1.0"));

// Pictures of the window in the states people see most, kept in the build folder for looking at.
class Screenshot : public ::testing::Test {
protected:
    static void save(testing::WindowScene& scene, const QString& name) {
        QApplication::processEvents();
        const QString folder = QStringLiteral(KELVANE_BUILD_DIR "/screenshots");
        ASSERT_TRUE(QDir().mkpath(folder));
        const QImage picture = scene.view->grab().toImage();
        ASSERT_FALSE(picture.isNull());
        const QString file = folder + QLatin1Char('/') + name + QStringLiteral(".png");
        ASSERT_TRUE(picture.save(file)) << file.toStdString();
        EXPECT_GT(QFile(file).size(), 0);
    }
};

TEST_F(Screenshot, TailscaleMissing) {
    testing::WindowScene scene({.tailscale = nullptr});
    save(scene, QStringLiteral("tailscale-missing"));
}

TEST_F(Screenshot, NeedsInstall) {
    testing::WindowScene scene;
    save(scene, QStringLiteral("needs-install"));
}

TEST_F(Screenshot, Running) {
    testing::WindowScene scene(running);
    save(scene, QStringLiteral("running"));
}

TEST_F(Screenshot, StoppedWithLaunchctlsMessage) {
    testing::WindowScene scene({.installedVersion = testing::sceneVersion,
                                .serveConfigured = true,
                                .launchctlPrint = "printf 'Bad request.\\nCould not find service "
                                                  "\"com.fennmoor.kelvane-agent\" in domain for user gui: "
                                                  "501\\n' >&2; exit 113"});
    save(scene, QStringLiteral("stopped"));
}

TEST_F(Screenshot, UpdateDownloading) {
    testing::WindowScene scene(running);
    scene.updater->delegate.updaterDidFindValidUpdate(update);
    emit scene.controller->installerDownloadProgress(42, 100);
    save(scene, QStringLiteral("update-downloading"));
}

TEST_F(Screenshot, KeepTransfersHoldTheRelaunch) {
    testing::WindowScene scene(running);
    const QString jobs =
        scene.home.writeFile(QStringLiteral("Library/Application Support/Kelvane/cache/keep-jobs.json"),
                             R"({"jobs": [{"state": "running", "id": 7}], "version": 2})");
    testing::Gate poll;
    scene.updates->setSleeper(
        [&poll](std::chrono::milliseconds pause) { return testing::waitAtGate(&poll, pause); });
    scene.updater->delegate.updaterDidDownloadUpdate(update);
    bool relaunched = false;
    ASSERT_TRUE(scene.updater->delegate.updaterShouldPostponeRelaunch(update, [&] { relaunched = true; }));
    save(scene, QStringLiteral("keep-transfers-holding"));

    // The transfer ends; the held relaunch goes on.
    QFile::remove(jobs);
    poll.open();
    EXPECT_TRUE(testing::waitUntil([&] { return relaunched; }, std::chrono::seconds(10)));
}

} // namespace
} // namespace kelvane
