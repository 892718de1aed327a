/*
 * Runs the built kelvane executable as its own process on a private Xvfb display, and inspects it
 * from outside with xwininfo, xprop and /proc. Each test gets a fresh temporary root holding a
 * copy of the binary with fake resources beside it, a home where the companion counts as
 * installed, and a runtime folder. HOME, XDG_RUNTIME_DIR and DISPLAY point the child there. The
 * fake runtime logs each address it is given, so opened links are read back from its .addresses
 * file. Tests skip when Xvfb or xwininfo is missing.
 */
#include "installed_companion.h"
#include "platform/platform_values.h"
#include "support/event_wait.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>
#include <unistd.h>

namespace kelvane {
namespace {

using namespace std::chrono_literals;

// A private X server. Display numbers are taken from a high range picked by process id, as other
// programs on the machine start servers of their own from :0 upwards.
class VirtualDisplay {
public:
    VirtualDisplay() {
        for (int attempt = 0; attempt < 10 && name_.isEmpty(); ++attempt) {
            // Tries up to ten numbers between :200 and :899, moving 37 each attempt. For example,
            // pid 1000 gives 200 + 7000 % 700 = 200, so :200, then :237, then :274.
            const QString candidate =
                QStringLiteral(":%1").arg(200 + (static_cast<int>(::getpid()) * 7 + attempt * 37) % 700);
            if (start(candidate)) {
                name_ = candidate;
            }
        }
    }
    ~VirtualDisplay() {
        server_.terminate();
        // Gives the server five seconds to exit after terminate.
        server_.waitForFinished(5000);
    }

    bool running() const { return server_.state() == QProcess::Running; }
    // Empty when no server came up.
    const QString& name() const { return name_; }

private:
    // Ready once it has written its display number to the descriptor given.
    bool start(const QString& display) {
        // One QProcess is reused across attempts, so a server left running by a failed attempt is
        // killed before the next display is tried.
        if (server_.state() != QProcess::NotRunning) {
            server_.kill();
            server_.waitForFinished(5000);
        }
        server_.setProgram(QStandardPaths::findExecutable(QStringLiteral("Xvfb")));
        // -displayfd 1 makes the server print its display number on standard output once it is
        // ready, which canReadLine detects. -noreset keeps it up when the last client leaves, and
        // -nolisten tcp limits it to local connections.
        server_.setArguments({display, QStringLiteral("-displayfd"), QStringLiteral("1"),
                              QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1280x1024x24"),
                              QStringLiteral("-noreset"), QStringLiteral("-nolisten"),
                              QStringLiteral("tcp")});
        server_.setProcessChannelMode(QProcess::SeparateChannels);
        // Standard error is discarded; only standard output is read.
        server_.setStandardErrorFile(QProcess::nullDevice());
        server_.start();
        // True only if the process started, then printed a line or exited within 15 s, and is
        // still running. A server that quits at once because its display is taken therefore fails
        // the attempt.
        return server_.waitForStarted(5000) &&
               testing::waitUntil(
                   [this] { return server_.canReadLine() || server_.state() != QProcess::Running; }, 15s) &&
               server_.state() == QProcess::Running;
    }

    QProcess server_;
    QString name_;
};

QString windowTree(const QString& display) {
    // Only feeds failure messages: the root window tree as xwininfo prints it, or nothing if the
    // query fails.
    QProcess query;
    query.start(QStringLiteral("xwininfo"),
                {QStringLiteral("-display"), display, QStringLiteral("-root"), QStringLiteral("-tree")});
    query.waitForFinished(5000);
    return QString::fromUtf8(query.readAll());
}

struct WindowInfo {
    int width = 0;
    int height = 0;
    int x = 0;
    int y = 0;
    bool viewable = false;
};

std::optional<WindowInfo> windowNamed(const QString& display, const QString& title) {
    QProcess query;
    query.start(QStringLiteral("xwininfo"),
                {QStringLiteral("-display"), display, QStringLiteral("-name"), title});
    // No window with that title, or a failed query, gives nullopt.
    if (!query.waitForFinished(5000) || query.exitCode() != 0) {
        return std::nullopt;
    }
    const QString report = QString::fromUtf8(query.readAllStandardOutput());
    const auto number = [&report](const char* label) {
        // For example "Width: 650" yields 650; the optional minus admits negative offsets, and a
        // missing field parses as 0.
        const QRegularExpression pattern(QLatin1String(label) + QStringLiteral(":\\s*(-?\\d+)"));
        return pattern.match(report).captured(1).toInt();
    };
    return WindowInfo{.width = number("Width"),
                      .height = number("Height"),
                      .x = number("Absolute upper-left X"),
                      .y = number("Absolute upper-left Y"),
                      .viewable = report.contains(QStringLiteral("Map State: IsViewable"))};
}

// The real application, copied into a folder of its own so that it finds the resources laid out there:
// an agent runtime that records each address the gallery opener is given. The user's folders are a temp
// home; the companion counts as installed there.
class KelvaneBinary : public ::testing::Test {
protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("xwininfo")).isEmpty()) {
            GTEST_SKIP() << "needs Xvfb (package xvfb) and xwininfo (package x11-utils)";
        }
        // The server is started only after the tool check, so skipped tests never launch Xvfb.
        display.emplace();
        ASSERT_FALSE(display->name().isEmpty()) << "Xvfb did not start";

        const QString bin = root.path() + QStringLiteral("/bin");
        ASSERT_TRUE(QDir().mkpath(bin + QStringLiteral("/resources/runtime/bin")));
        ASSERT_TRUE(QDir().mkpath(bin + QStringLiteral("/resources/agent")));
        // The copy sits in bin, so the resources it looks for are at bin/resources.
        ASSERT_TRUE(
            QFile::copy(QStringLiteral(KELVANE_BUILD_DIR "/kelvane"), bin + QStringLiteral("/kelvane")));
        node = bin + QStringLiteral("/resources/runtime/bin/node");
        // Like the in-process runtime, this script appends its second argument to a file named
        // after itself.
        writeFile(node, "#!/bin/sh\nprintf '%s\\n' \"$2\" >> \"$0.addresses\"\n");
        // The owner execute bit lets the application run this script as its agent runtime.
        QFile::setPermissions(node, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        writeFile(bin + QStringLiteral("/resources/agent/open-gallery.mjs"), "// opener\n");
        writeFile(bin + QStringLiteral("/resources/agent/server.mjs"), "// agent\n");

        const QString home = root.path() + QStringLiteral("/home");
        const QString runtime = root.path() + QStringLiteral("/runtime");
        ASSERT_TRUE(QDir().mkpath(home));
        ASSERT_TRUE(QDir().mkpath(runtime));
        // XDG_RUNTIME_DIR must be owned and accessible by the user alone, hence owner-only
        // permissions.
        QFile::setPermissions(runtime,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // Marks the companion installed for this home and the real uid, which the launched binary
        // will run as.
        testing::writeInstalledCompanion(linuxUserBases(home, QString(), QString(), bin), ::getuid(),
                                         QStringLiteral("0.0.1"));

        environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        environment.insert(QStringLiteral("DISPLAY"), display->name());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // Removed so the child derives its folders from HOME and cannot choose a Wayland session
        // over the X display.
        for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "WAYLAND_DISPLAY"}) {
            environment.remove(QLatin1String(name));
        }
        kelvane = bin + QStringLiteral("/kelvane");
    }

    void TearDown() override {
        // Stops a first instance still running, so it does not outlive its display and temp
        // folders, which are destroyed after TearDown.
        if (first.state() != QProcess::NotRunning) {
            first.terminate();
            first.waitForFinished(10000);
        }
    }

    static void writeFile(const QString& path, const QByteArray& contents) {
        QFile file(path);
        // An open error or a short write fails the test.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size());
    }

    QStringList openedAddresses() const {
        QFile file(node + QStringLiteral(".addresses"));
        return file.open(QIODevice::ReadOnly)
                   ? QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                   : QStringList();
    }

    bool windowProperty(const QString& name) const {
        QProcess query;
        query.start(QStringLiteral("xprop"), {QStringLiteral("-display"), display->name(),
                                              QStringLiteral("-name"), QStringLiteral("Kelvane"), name});
        // xprop exits 0 even for an absent property and then prints "not found", so both are
        // checked.
        return query.waitForFinished(5000) && query.exitCode() == 0 &&
               !query.readAllStandardOutput().contains("not found");
    }

    void launch(QProcess& process, const QStringList& arguments) const {
        process.setProcessEnvironment(environment);
        // Merged channels let the failure message print everything the application said from one
        // buffer.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(kelvane, arguments);
    }

    QTemporaryDir root;
    std::optional<VirtualDisplay> display;
    QProcessEnvironment environment;
    QString kelvane;
    QString node;
    QProcess first;
};

TEST_F(KelvaneBinary, OpensOneCentredWindowAndTakesLinksFromLaterLaunches) {
    // The first instance is the fixture's member, so TearDown stops it however the test ends.
    launch(first, {QStringLiteral("kelvane://gallery/first")});
    ASSERT_TRUE(first.waitForStarted(10000));

    std::optional<WindowInfo> window;
    ASSERT_TRUE(testing::waitUntil(
        [&] {
            window = windowNamed(display->name(), QStringLiteral("Kelvane"));
            return window && window->viewable;
        },
        60s))
        << "no window named Kelvane appeared; the application is "
        << (first.state() == QProcess::Running ? QStringLiteral("running")
                                               : QStringLiteral("gone (status %1)").arg(first.exitCode()))
               .toStdString()
        << ", it said:\n"
        << first.readAll().toStdString() << "; the X server is " << (display->running() ? "running" : "gone")
        << "; the screen holds:\n"
        << windowTree(display->name()).toStdString();
    EXPECT_GE(window->width, 650);
    EXPECT_GE(window->height, 560);
    // The centre must be within 2 pixels of the middle of the 1280x1024 screen that Xvfb was
    // started with.
    EXPECT_NEAR(window->x + window->width / 2, 1280 / 2, 2);
    EXPECT_NEAR(window->y + window->height / 2, 1024 / 2, 2);

    // The link given at start opens only once the launch task, and with it the first refresh, is done.
    ASSERT_TRUE(testing::waitUntil([this] { return !openedAddresses().isEmpty(); }, 60s));
    EXPECT_EQ(openedAddresses(), QStringList{QStringLiteral("kelvane://gallery/first")});

    // The window opened around "Checking Tailscale…"; the refresh put this computer's longer way to
    // install Tailscale in its place, and the window grew to show it without scrolling.
    const int openedHeight = window->height;
    EXPECT_TRUE(testing::waitUntil(
        [&] {
            window = windowNamed(display->name(), QStringLiteral("Kelvane"));
            return window && window->height > openedHeight;
        },
        10s))
        << "the window stayed " << openedHeight << " tall";

    // Drawn, not read from picture files: reading one would have loaded Qt's image-format plugins.
    QFile maps(QStringLiteral("/proc/%1/maps").arg(first.processId()));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QString mapped = QString::fromUtf8(maps.readAll());
    EXPECT_FALSE(mapped.contains(QStringLiteral("/imageformats/"))) << mapped.toStdString();
    EXPECT_FALSE(mapped.contains(QStringLiteral("/iconengines/")));
    EXPECT_TRUE(testing::waitUntil([this] { return windowProperty(QStringLiteral("_NET_WM_ICON")); }, 10s))
        << "the window has no icon";

    QProcess second;
    // The second launch is expected to hand its link to the first instance and exit with status 0,
    // while the first keeps running.
    launch(second, {QStringLiteral("kelvane://gallery/x")});
    ASSERT_TRUE(second.waitForFinished(60000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    // Both links, in launch order, with the second one opened by the first instance.
    ASSERT_TRUE(testing::waitUntil([this] { return openedAddresses().size() == 2; }, 30s));
    EXPECT_EQ(openedAddresses(), QStringList({QStringLiteral("kelvane://gallery/first"),
                                              QStringLiteral("kelvane://gallery/x")}));
    EXPECT_EQ(first.state(), QProcess::Running);
}

} // namespace
} // namespace kelvane
