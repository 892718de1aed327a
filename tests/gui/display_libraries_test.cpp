/*
 * Tests displayLibrariesToPreload, which takes an environment and a Qt plugins folder and returns,
 * in order, the X11 platform plugin's path, the cursor library's name and, when that input method
 * applies, the compose input plugin's path. The parameterised cases build a temporary plugins
 * folder with empty files at both plugin paths and vary only the environment. Two further tests
 * leave one plugin out each. A last test checks, against the plugins folder of the Qt in use, that
 * the returned files carry Qt's own platform and input context metadata.
 */
#include "gui/display_libraries.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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

// Paths relative to the plugins folder; the tests create files at these paths and expect them
// joined onto the folder's path.
const QString x11Plugin = QStringLiteral("platforms/libqxcb.so");
const QString composePlugin = QStringLiteral("platforminputcontexts/libcomposeplatforminputcontextplugin.so");
// A bare library name, expected in the result as it is, not as a path in the plugins folder.
const QString cursorLibrary = QStringLiteral("libXcursor.so.1");

// An environment, and what Qt loads for the display there.
struct Session {
    // other: nothing is returned; x11WithCompose: the X11 plugin, the cursor library and the
    // compose plugin; x11WithOtherInput: only the first two.
    enum class Loads { other, x11WithCompose, x11WithOtherInput };
    const char* name;
    std::vector<std::pair<const char*, const char*>> variables;
    Loads loads;
};

// Lets gtest print a case by its name in failure messages instead of its raw bytes.
void PrintTo(const Session& session, std::ostream* out) {
    *out << session.name;
}

// Builds an environment holding only the pairs given, with nothing inherited from the test
// process, so NoDisplay really has no DISPLAY.
QProcessEnvironment environmentOf(const std::vector<std::pair<const char*, const char*>>& variables) {
    QProcessEnvironment environment;
    for (const auto& [name, value] : variables) {
        environment.insert(QString::fromLatin1(name), QString::fromLatin1(value));
    }
    return environment;
}

// A plugins folder holding (empty stand-ins for) the plugins named.
class PluginsFolder : public ::testing::Test {
protected:
    // Creates the plugin's subfolder and an empty file at its path inside the temporary folder.
    void add(const QString& plugin) {
        ASSERT_TRUE(folder_.isValid());
        ASSERT_TRUE(QDir(folder_.path()).mkpath(QFileInfo(plugin).path()));
        QFile file(folder_.filePath(plugin));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QString path(const QString& plugin) const { return folder_.filePath(plugin); }

    // Removed with its contents when the fixture is destroyed, so each test starts from an empty
    // folder.
    QTemporaryDir folder_;
};

class DisplayLibrariesToPreload : public PluginsFolder, public ::testing::WithParamInterface<Session> {};

// Both plugins exist here, so the expected list depends on the environment alone. Order matters,
// since QStringList equality compares element by element.
TEST_P(DisplayLibrariesToPreload, AreThoseQtLoadsThere) {
    add(x11Plugin);
    add(composePlugin);
    QStringList expected;
    if (GetParam().loads != Session::Loads::other) {
        expected << path(x11Plugin) << cursorLibrary;
    }
    if (GetParam().loads == Session::Loads::x11WithCompose) {
        expected << path(composePlugin);
    }
    EXPECT_EQ(displayLibrariesToPreload(environmentOf(GetParam().variables), folder_.path()), expected);
}

using Loads = Session::Loads;

// DISPLAY alone counts as an X11 session. On Wayland, the GNOME desktop still gets the X11 plugin
// while KDE does not. When QT_QPA_PLATFORM is set, its first entry decides: xcb:nograb;wayland
// gives X11, and wayland;xcb does not, even with DISPLAY set. QT_IM_MODULE set to compose keeps
// the compose plugin, and any other module drops it.
INSTANTIATE_TEST_SUITE_P(
    Sessions, DisplayLibrariesToPreload,
    ::testing::Values(
        Session{"X11Session", {{"DISPLAY", ":0"}, {"XDG_SESSION_TYPE", "x11"}}, Loads::x11WithCompose},
        Session{"DisplayOnly", {{"DISPLAY", ":0"}}, Loads::x11WithCompose},
        Session{"NoDisplay", {}, Loads::other},
        Session{"GnomeOnWayland",
                {{"DISPLAY", ":0"}, {"XDG_SESSION_TYPE", "wayland"}, {"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"}},
                Loads::x11WithCompose},
        Session{"KdeOnWayland",
                {{"DISPLAY", ":0"}, {"XDG_SESSION_TYPE", "wayland"}, {"XDG_CURRENT_DESKTOP", "KDE"}},
                Loads::other},
        Session{"AskedForX11", {{"QT_QPA_PLATFORM", "xcb"}}, Loads::x11WithCompose},
        Session{"AskedForX11WithOptions", {{"QT_QPA_PLATFORM", "xcb:nograb;wayland"}}, Loads::x11WithCompose},
        Session{
            "AskedForWaylandFirst", {{"DISPLAY", ":0"}, {"QT_QPA_PLATFORM", "wayland;xcb"}}, Loads::other},
        Session{"AskedForOffscreen", {{"DISPLAY", ":0"}, {"QT_QPA_PLATFORM", "offscreen"}}, Loads::other},
        Session{"ComposeAskedFor", {{"DISPLAY", ":0"}, {"QT_IM_MODULE", "compose"}}, Loads::x11WithCompose},
        Session{"OtherInputMethod", {{"DISPLAY", ":0"}, {"QT_IM_MODULE", "ibus"}}, Loads::x11WithOtherInput}),
    [](const auto& info) { return std::string(info.param.name); });

// With no X11 plugin file the result is empty, even though DISPLAY is set and the compose plugin
// exists.
TEST_F(PluginsFolder, NothingIsPreloadedWithoutTheX11Plugin) {
    add(composePlugin);
    EXPECT_EQ(displayLibrariesToPreload(environmentOf({{"DISPLAY", ":0"}}), folder_.path()), QStringList());
}

// Without the compose file, the list stops after the cursor library.
TEST_F(PluginsFolder, AMissingInputPluginIsLeftOut) {
    add(x11Plugin);
    EXPECT_EQ(displayLibrariesToPreload(environmentOf({{"DISPLAY", ":0"}}), folder_.path()),
              QStringList({path(x11Plugin), cursorLibrary}));
}

// Reads a plugin's embedded metadata without loading the plugin. It returns an empty list when the
// interface id differs, and otherwise the plugin's Keys.
QStringList keysOf(const QString& plugin, const QString& interface) {
    const QJsonObject metaData = QPluginLoader(plugin).metaData();
    if (metaData.value(QStringLiteral("IID")).toString() != interface) {
        return {};
    }
    QStringList keys;
    for (const QJsonValue& key :
         metaData.value(QStringLiteral("MetaData")).toObject().value(QStringLiteral("Keys")).toArray()) {
        keys << key.toString();
    }
    return keys;
}

// The files named must be the plugins Qt itself loads for X11 and for the compose input method.
TEST(DisplayLibrariesInstalled, AreQtsOwnPlugins) {
    // Uses the real plugins folder of the Qt in use and asks for X11 explicitly, so the result
    // does not depend on the test machine's DISPLAY.
    const QStringList libraries = displayLibrariesToPreload(environmentOf({{"QT_QPA_PLATFORM", "xcb"}}),
                                                            QLibraryInfo::path(QLibraryInfo::PluginsPath));
    // Fewer than three entries means one of the plugins is not installed, and the indexes used
    // below would not hold.
    if (libraries.size() < 3) {
        GTEST_SKIP() << "Qt's X11 or compose plugin is not installed here";
    }
    // Index 0 is the X11 plugin and index 2 is the compose plugin, with the cursor library between
    // them.
    EXPECT_TRUE(
        keysOf(libraries[0], QStringLiteral("org.qt-project.Qt.QPA.QPlatformIntegrationFactoryInterface.5.3"))
            .contains(QStringLiteral("xcb")));
    EXPECT_TRUE(
        keysOf(libraries[2], QStringLiteral("org.qt-project.Qt.QPlatformInputContextFactoryInterface.5.1"))
            .contains(QStringLiteral("compose")));
}

} // namespace
} // namespace kelvane
