/*
 * Tests displayPluginToPreload, which takes an environment and a plugins folder and returns either
 * the path of the X11 platform plugin in that folder or an empty string. The cases build a
 * temporary folder with an empty platforms/libqxcb.so and vary only the environment. One test
 * leaves the plugin out. Another checks the file returned from the real plugins folder of the Qt
 * in use against Qt's platform plugin metadata.
 */
#include "gui/display_plugin.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QPluginLoader>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace kelvane {
namespace {

// An environment, and whether Qt starts on its X11 plugin there.
struct Session {
    const char* name;
    std::vector<std::pair<const char*, const char*>> variables;
    // True when the expected result is the plugin's path, false when it is an empty string.
    bool x11;
};

// Lets gtest print a case by its name in failure messages.
void PrintTo(const Session& session, std::ostream* out) {
    *out << session.name;
}

class DisplayPluginToPreload : public ::testing::TestWithParam<Session> {
protected:
    // Runs before each case: a fresh temporary folder gets a platforms subfolder and an empty
    // libqxcb.so, so every case sees the plugin present.
    void SetUp() override {
        ASSERT_TRUE(plugins_.isValid());
        ASSERT_TRUE(QDir(plugins_.path()).mkdir(QStringLiteral("platforms")));
        QFile plugin(plugins_.filePath(QStringLiteral("platforms/libqxcb.so")));
        ASSERT_TRUE(plugin.open(QIODevice::WriteOnly));
    }

    QTemporaryDir plugins_;
};

TEST_P(DisplayPluginToPreload, IsTheX11PluginWhereQtStartsOnIt) {
    QProcessEnvironment environment;
    // Only the listed variables go into the environment; nothing is inherited from the test
    // process.
    for (const auto& [name, value] : GetParam().variables) {
        environment.insert(QString::fromLatin1(name), QString::fromLatin1(value));
    }
    // An empty QString, not a path, is expected where Qt would not start on X11.
    const QString expected =
        GetParam().x11 ? plugins_.filePath(QStringLiteral("platforms/libqxcb.so")) : QString();
    EXPECT_EQ(displayPluginToPreload(environment, plugins_.path()), expected);
}

// DISPLAY, or xcb as the first entry of QT_QPA_PLATFORM, gives X11; a KDE Wayland session, a
// leading wayland entry or offscreen do not.
INSTANTIATE_TEST_SUITE_P(
    Sessions, DisplayPluginToPreload,
    ::testing::Values(
        Session{"X11Session", {{"DISPLAY", ":0"}, {"XDG_SESSION_TYPE", "x11"}}, true},
        Session{"DisplayOnly", {{"DISPLAY", ":0"}}, true}, Session{"NoDisplay", {}, false},
        Session{"GnomeOnWayland",
                {{"DISPLAY", ":0"}, {"XDG_SESSION_TYPE", "wayland"}, {"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"}},
                true},
        Session{"KdeOnWayland",
                {{"DISPLAY", ":0"}, {"XDG_SESSION_TYPE", "wayland"}, {"XDG_CURRENT_DESKTOP", "KDE"}},
                false},
        Session{"AskedForX11", {{"QT_QPA_PLATFORM", "xcb"}}, true},
        Session{"AskedForX11WithOptions", {{"QT_QPA_PLATFORM", "xcb:nograb;wayland"}}, true},
        Session{"AskedForWaylandFirst", {{"DISPLAY", ":0"}, {"QT_QPA_PLATFORM", "wayland;xcb"}}, false},
        Session{"AskedForOffscreen", {{"DISPLAY", ":0"}, {"QT_QPA_PLATFORM", "offscreen"}}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// DISPLAY alone would pick X11, yet with no plugin file in the folder the result is empty.
TEST(DisplayPluginToPreloadFolder, IsNothingWhereThePluginIsMissing) {
    QTemporaryDir empty;
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":0"));
    EXPECT_EQ(displayPluginToPreload(environment, empty.path()), QString());
}

// The file named must be the plugin Qt itself loads for X11.
TEST(DisplayPluginToPreloadFolder, NamesQtsOwnX11Plugin) {
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // Asks for X11 explicitly, so the result depends only on whether the plugin is installed.
    const QString file = displayPluginToPreload(environment, QLibraryInfo::path(QLibraryInfo::PluginsPath));
    if (file.isEmpty()) {
        GTEST_SKIP() << "Qt's X11 plugin is not installed here";
    }
    // Reads the plugin's metadata without loading the plugin.
    const QJsonObject metaData = QPluginLoader(file).metaData();
    // The IID must be Qt's platform integration factory interface, and the keys must include xcb.
    EXPECT_EQ(metaData.value(QStringLiteral("IID")).toString(),
              QStringLiteral("org.qt-project.Qt.QPA.QPlatformIntegrationFactoryInterface.5.3"));
    EXPECT_TRUE(metaData.value(QStringLiteral("MetaData"))
                    .toObject()
                    .value(QStringLiteral("Keys"))
                    .toArray()
                    .contains(QStringLiteral("xcb")));
}

} // namespace
} // namespace kelvane
