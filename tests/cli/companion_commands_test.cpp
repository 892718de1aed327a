/*
 * Drives the companion commands end to end through real kelvane-cli runs: status, logs, start,
 * open-gallery, add-media-folder and tailscale. Tests that need a particular Tailscale setup mount
 * a folder over /usr/local/bin, either an empty one to hide Tailscale or the FakeTailscale
 * program's folder. They skip when no private mount namespace can be made or when
 * /usr/bin/tailscale would still be found. The CliCompanion fixture writes a configuration with a
 * free port and puts an xdg-open script in that same folder; the script records each address it is
 * given in opened.log, so a test can see what open-gallery opened. CliStartFallingShort reuses
 * that fixture with one Tailscale state per row.
 */
#include "cli_run.h"
#include "support/fake_tailscale.h"
#include "support/free_port.h"
#include "support/http_probe.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kelvane::testing {
namespace {

// Parses standard output as one JSON object. A parse error fails the test but the function still
// returns an empty object, so later checks fail instead of crashing.
QJsonObject parseObject(const QString& text) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text.toStdString();
    return document.object();
}

// Only /usr/bin is checked, because the mount hides /usr/local/bin alone.
bool tailscaleInstalledOutsideLocalBin() {
    return QFileInfo::exists(QStringLiteral("/usr/bin/tailscale"));
}

// Without any Tailscale tool the companion asks for Tailscale first, and the JSON carries every member
// scripts rely on, absent texts as null.
TEST(CliStatus, WithoutTailscaleJsonShowsNeedsTailscale) {
    if (tailscaleInstalledOutsideLocalBin()) {
        GTEST_SKIP() << "this machine has /usr/bin/tailscale, which the test cannot hide";
    }
    if (const auto reason = mountNamespaceUnavailableReason()) {
        GTEST_SKIP() << reason->toStdString();
    }
    CliUser user;
    const QTemporaryDir emptyBin;
    // An empty folder is mounted over /usr/local/bin, so no Tailscale program is found there.
    const CliOutcome outcome =
        user.run({QStringLiteral("status"), QStringLiteral("--json")}, emptyBin.path());
    ASSERT_EQ(outcome.exitStatus, 0) << outcome.standardError.toStdString();

    const QJsonObject status = parseObject(outcome.standardOutput);
    EXPECT_EQ(status.value("status").toString(), QStringLiteral("needsTailscale"));
    EXPECT_EQ(status.value("summary").toString(), QStringLiteral("Tailscale needs to be installed"));
    EXPECT_EQ(status.value("tailscaleSummary").toString(), QStringLiteral("Tailscale needs to be installed"));
    // toBool(true) falls back to true, so a missing or non-boolean member fails these checks
    // instead of reading as false.
    EXPECT_FALSE(status.value("installed").toBool(true));
    EXPECT_FALSE(status.value("readyForGallery").toBool(true));
    const QStringList members{"status",
                              "summary",
                              "detail",
                              "installed",
                              "busy",
                              "serviceNeedsUpdate",
                              "tailscaleServeReady",
                              "mediaFolderSummary",
                              "cookingFolderSummary",
                              "currentVersion",
                              "readyForGallery",
                              "mainActionLabel",
                              "serviceActionLabel",
                              "tailscaleSummary",
                              "tailscaleDetail",
                              "tailscaleActionLabel",
                              "tailscale"};
    // The key count must equal the list's 17 names. Together with the loop, this means the object
    // has exactly these keys and no others.
    EXPECT_EQ(QStringList(status.keys()).size(), members.size());
    for (const QString& member : members) {
        EXPECT_TRUE(status.contains(member)) << member.toStdString();
    }
    const QJsonObject tailscale = status.value("tailscale").toObject();
    EXPECT_EQ(tailscale.value("state").toString(), QStringLiteral("notInstalled"));
    // isNull is true only for an explicit JSON null, and a missing member reads as undefined.
    // These checks therefore also require the members to be present.
    EXPECT_TRUE(tailscale.value("loginName").isNull());
    EXPECT_TRUE(tailscale.value("tailnetName").isNull());
    EXPECT_TRUE(tailscale.value("dnsName").isNull());
    EXPECT_TRUE(tailscale.value("message").isString());
}

// A controller error ends the command with status 1 and exactly the controller's message on standard
// error.
TEST(CliErrors, ControllerErrorExitsOneWithItsMessage) {
    CliUser user;
    QDir().mkpath(user.dataFolder());
    QFile config(user.configFile());
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write("{broken");
    config.close();
    const QTemporaryDir media;

    const CliOutcome outcome = user.run({QStringLiteral("add-media-folder"), media.path()});
    EXPECT_EQ(outcome.exitStatus, 1);
    // Equality, not contains: standard error must hold this one line and nothing else.
    EXPECT_EQ(outcome.standardError,
              QStringLiteral("The Kelvane configuration “%1” is damaged at line 1, column 2.\n")
                  .arg(user.configFile()));
}

TEST(CliLogs, NamesTheLogsAndShowsTheLastTwentyLinesOfTheErrorLog) {
    CliUser user;
    // The logs live under ~/.local/share/Logs/Kelvane, next to the data folder rather than inside
    // it.
    const QString logs = user.home() + QStringLiteral("/.local/share/Logs/Kelvane");
    QDir().mkpath(logs);
    QFile errorLog(logs + QStringLiteral("/agent.error.log"));
    ASSERT_TRUE(errorLog.open(QIODevice::WriteOnly));
    for (int line = 1; line <= 25; ++line) {
        errorLog.write(QByteArray("error line ") + QByteArray::number(line) + "\n");
    }
    errorLog.close();

    const CliOutcome outcome = user.run({QStringLiteral("logs")});
    ASSERT_EQ(outcome.exitStatus, 0) << outcome.standardError.toStdString();
    EXPECT_TRUE(outcome.standardOutput.contains(QStringLiteral("Logs folder: ") + logs + '\n'));
    EXPECT_TRUE(outcome.standardOutput.contains(QStringLiteral("Agent log: ") + logs +
                                                QStringLiteral("/agent.log\n")));
    EXPECT_TRUE(outcome.standardOutput.contains(QStringLiteral("Agent error log: ") + logs +
                                                QStringLiteral("/agent.error.log\n")));
    EXPECT_FALSE(outcome.standardOutput.contains(QStringLiteral("error line 5\n")));
    EXPECT_TRUE(outcome.standardOutput.contains(QStringLiteral("error line 6\n")));
    EXPECT_TRUE(outcome.standardOutput.endsWith(QStringLiteral("error line 25\n")));
}

// The whole headless path on a machine with Tailscale connected: start installs and starts the real
// agent under the launchctl stand-in, status then reports it running, and a folder added afterwards is
// recorded and served by the restarted agent.
class CliCompanion : public ::testing::Test {
protected:
    // Skips before writing anything when no private mount namespace can be made. port_ is kept so
    // tests can reach the agent's health endpoint on it.
    void SetUp() override {
        if (const auto reason = mountNamespaceUnavailableReason()) {
            GTEST_SKIP() << reason->toStdString();
        }
        port_ = freeLoopbackPort();
        QDir().mkpath(user_.dataFolder());
        QFile config(user_.configFile());
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write(QByteArray("{\"port\": ") + QByteArray::number(port_) + "}\n");
        // The open-gallery script finds the desktop's opener on the agent's search path, which starts
        // with /usr/local/bin.
        QFile opener(tailscaleFolder() + QStringLiteral("/xdg-open"));
        ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
        // The script appends all its arguments as one line to opened.log next to itself. Inside
        // the namespace that is the mounted folder, so the log lands where openedAddresses() reads
        // it.
        opener.write("#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"$(dirname \"$0\")/opened.log\"\n");
        opener.close();
        // Adds owner execute so the script can be run as a program.
        opener.setPermissions(opener.permissions() | QFileDevice::ExeOwner);
    }

    // Empty when the opener never ran, because opened.log is then absent. Otherwise it holds one
    // entry per opening.
    QStringList openedAddresses() const {
        QFile log(tailscaleFolder() + QStringLiteral("/opened.log"));
        if (!log.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    // The health endpoint on localhost at the port written into the configuration.
    QString healthURL() const { return QStringLiteral("http://localhost:%1/api/health").arg(port_); }
    QString tailscaleFolder() const { return QFileInfo(tailscale_.program()).path(); }

    CliUser user_;
    FakeTailscale tailscale_;
    quint16 port_ = 0;
};

TEST_F(CliCompanion, StartThenStatusThenAddMediaFolder) {
    // Each progress line is only checked to be present, not checked for order. "attempt 1 of 20"
    // matches the 20-attempt health check that finish() allows time for.
    const CliOutcome started = user_.run({QStringLiteral("start")}, tailscaleFolder());
    ASSERT_EQ(started.exitStatus, 0) << started.standardError.toStdString()
                                     << started.standardOutput.toStdString();
    EXPECT_TRUE(started.standardOutput.contains(
        QStringLiteral("Installing the launch agent and starting it with launchctl…\n")))
        << started.standardOutput.toStdString();
    EXPECT_TRUE(started.standardOutput.contains(
        QStringLiteral("Waiting for the background companion to answer (attempt 1 of 20)…\n")));
    EXPECT_TRUE(started.standardOutput.contains(QStringLiteral("Turning on Tailscale Serve…\n")));
    EXPECT_TRUE(started.standardOutput.contains(QStringLiteral("Status: Online\n")))
        << started.standardOutput.toStdString();
    // A direct HTTP request shows that the agent really listens on the configured port, not just
    // that the CLI says so.
    EXPECT_EQ(httpGet(healthURL()).status, 200);

    const CliOutcome status =
        user_.run({QStringLiteral("status"), QStringLiteral("--json")}, tailscaleFolder());
    ASSERT_EQ(status.exitStatus, 0) << status.standardError.toStdString();
    const QJsonObject document = parseObject(status.standardOutput);
    EXPECT_EQ(document.value("status").toString(), QStringLiteral("running"));
    // Linux names the computer as Linux users do.
    EXPECT_EQ(document.value("summary").toString(),
              QStringLiteral("This computer is ready for your gallery."));
    EXPECT_TRUE(document.value("installed").toBool());
    EXPECT_TRUE(document.value("readyForGallery").toBool());
    EXPECT_TRUE(document.value("tailscaleServeReady").toBool());
    EXPECT_EQ(document.value("tailscale").toObject().value("state").toString(), QStringLiteral("connected"));

    const CliOutcome opened =
        user_.run({QStringLiteral("open-gallery"), QStringLiteral("kelvane://gallery/x")}, tailscaleFolder());
    ASSERT_EQ(opened.exitStatus, 0) << opened.standardError.toStdString();
    EXPECT_TRUE(opened.standardOutput.isEmpty()) << opened.standardOutput.toStdString();
    // The script turns the link into the same path below the configured gallery.
    QFile written(user_.configFile());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QUrl gallery(QJsonDocument::fromJson(written.readAll()).object().value("galleryURL").toString());
    ASSERT_TRUE(gallery.isValid());
    const QString galleryPage =
        gallery.adjusted(QUrl::RemovePath | QUrl::RemoveQuery).toString() + QStringLiteral("/gallery/x");
    EXPECT_EQ(openedAddresses(), QStringList{galleryPage});

    // Over SSH there is no browser to start: the address is printed for the user to open elsewhere.
    user_.leaveGraphicalSession();
    // With DISPLAY and WAYLAND_DISPLAY removed, the address is printed instead. xdg-open is not
    // run again, so the log still holds only the one earlier entry.
    const CliOutcome shown =
        user_.run({QStringLiteral("open-gallery"), QStringLiteral("kelvane://gallery/x")}, tailscaleFolder());
    ASSERT_EQ(shown.exitStatus, 0) << shown.standardError.toStdString();
    EXPECT_EQ(shown.standardOutput, QStringLiteral("Open this address in a browser: ") + galleryPage + '\n');
    EXPECT_EQ(openedAddresses(), QStringList{galleryPage});

    const QTemporaryDir media;
    // The folder is added while the agent runs, and the agent restarts. Health is therefore polled
    // for up to ten seconds instead of fetched once.
    const CliOutcome added = user_.run({QStringLiteral("add-media-folder"), media.path()}, tailscaleFolder());
    ASSERT_EQ(added.exitStatus, 0) << added.standardError.toStdString();
    EXPECT_TRUE(added.standardOutput.contains(QStringLiteral("Status: Online\n")))
        << added.standardOutput.toStdString();
    QFile config(user_.configFile());
    ASSERT_TRUE(config.open(QIODevice::ReadOnly));
    // The path must appear as an exact string inside the directories array, not merely somewhere
    // in the file.
    const QJsonArray directories =
        QJsonDocument::fromJson(config.readAll()).object().value("directories").toArray();
    EXPECT_TRUE(directories.contains(QJsonValue(media.path())))
        << QJsonDocument(directories).toJson().toStdString();
    EXPECT_EQ(waitForHttpOk(healthURL(), std::chrono::seconds(10)).status, 200);
}

} // namespace
} // namespace kelvane::testing

namespace kelvane::testing {
namespace {

// `kelvane-cli tailscale` on Linux, where a browser may be on another computer: the address to open is
// printed, with the texts the action sets.
// `start` ends with status 0 only when the companion ends running; anything short of that is status 1 with
// what went wrong, the final summary and its detail on standard error.
struct StartShortCase {
    // tailscaleStatus is passed to setStatus, serveNotEnabled decides whether leaveServeNotEnabled
    // is called, and standardError is the complete expected text.
    const char* name;
    const char* tailscaleStatus;
    bool serveNotEnabled;
    QString standardError;
};

// gtest calls this overload to print a parameter, so a failing row shows only its name instead of
// the struct's raw bytes.
void PrintTo(const StartShortCase& c, std::ostream* os) {
    *os << c.name;
}

// Inherits CliCompanion's SetUp, so each row gets the namespace skip, a fresh port and the
// xdg-open script.
class CliStartFallingShort : public CliCompanion, public ::testing::WithParamInterface<StartShortCase> {};

TEST_P(CliStartFallingShort, ExitsOneWithTheReasonOnStandardError) {
    tailscale_.setStatus(QString::fromUtf8(GetParam().tailscaleStatus));
    if (GetParam().serveNotEnabled) {
        tailscale_.leaveServeNotEnabled();
    }
    const CliOutcome started = user_.run({QStringLiteral("start")}, tailscaleFolder());
    // Boots out whatever agent the start left running, before the result is checked.
    user_.bootOutAgent();
    EXPECT_EQ(started.exitStatus, 1) << started.standardOutput.toStdString();
    // Whole-text equality, so every line and its order on standard error are fixed.
    EXPECT_EQ(started.standardError, GetParam().standardError) << started.standardError.toStdString();
}

// The texts differ in shape by row. ServeNotYetTurnedOn has the problem, then the restart summary,
// then its detail. TailscaledStopped repeats the problem as its detail after the summary.
// SignInUnderWay has only a summary and a detail.
INSTANTIATE_TEST_SUITE_P(
    CliStart, CliStartFallingShort,
    ::testing::Values(
        StartShortCase{.name = "ServeNotYetTurnedOnPrintsTheAddress",
                       .tailscaleStatus = "running",
                       .serveNotEnabled = true,
                       .standardError = QStringLiteral(
                           "Tailscale Serve is not turned on for your tailnet yet. Open "
                           "https://login.tailscale.com/f/serve?node=nFakeN0de1CNTRL to turn it on, then run "
                           "`kelvane-cli start`.\nThe companion needs to be restarted.\nRun `kelvane-cli "
                           "start` to restore the "
                           "background service.\n")},
        StartShortCase{
            .name = "TailscaledStopped",
            .tailscaleStatus = "daemon-down-linux",
            .serveNotEnabled = false,
            .standardError = QStringLiteral(
                "Tailscale is not running on this computer. Start it with “sudo systemctl start "
                "tailscaled”, then run `kelvane-cli status`.\nTailscale is not connected\nTailscale is "
                "not running on this computer. Start it with “sudo systemctl start tailscaled”, then "
                "run `kelvane-cli status`.\n")},
        StartShortCase{
            .name = "SignInUnderWay",
            .tailscaleStatus = "needs-login",
            .serveNotEnabled = false,
            .standardError = QStringLiteral(
                "Tailscale needs your sign-in\nOpen Tailscale and sign in to your private network.\n")}),
    [](const auto& info) { return std::string(info.param.name); });

// The same two skips as the status test: the mount cannot hide /usr/bin/tailscale, and the mount
// needs a private namespace.
TEST(CliTailscale, WithoutTailscaleItPointsAtTheDownloadPage) {
    if (QFileInfo::exists(QStringLiteral("/usr/bin/tailscale"))) {
        GTEST_SKIP() << "this machine has /usr/bin/tailscale, which the test cannot hide";
    }
    if (const auto reason = mountNamespaceUnavailableReason()) {
        GTEST_SKIP() << reason->toStdString();
    }
    CliUser user;
    const QTemporaryDir emptyBin;
    // With no Tailscale found, the command still exits 0. It prints the Linux download address,
    // then the action's title and detail.
    const CliOutcome outcome = user.run({QStringLiteral("tailscale")}, emptyBin.path());
    ASSERT_EQ(outcome.exitStatus, 0) << outcome.standardError.toStdString();
    EXPECT_EQ(
        outcome.standardOutput,
        QStringLiteral("Open this address in a browser: https://tailscale.com/download/linux\n"
                       "Install Tailscale from your browser\n"
                       "Follow Tailscale's steps for your Linux distribution, run “sudo tailscale up” to "
                       "sign in, then run `kelvane-cli status`.\n"));
}

TEST(CliTailscale, SigningInPrintsTheSignInAddress) {
    if (const auto reason = mountNamespaceUnavailableReason()) {
        GTEST_SKIP() << reason->toStdString();
    }
    // Uses its own FakeTailscale in the needs-login state. The output must be exactly one line
    // with the sign-in address, with no title or detail after it, unlike the not-installed case.
    CliUser user;
    FakeTailscale tailscale;
    tailscale.setStatus(QStringLiteral("needs-login"));
    const CliOutcome outcome = user.run({QStringLiteral("tailscale")}, QFileInfo(tailscale.program()).path());
    ASSERT_EQ(outcome.exitStatus, 0) << outcome.standardError.toStdString();
    EXPECT_EQ(outcome.standardOutput,
              QStringLiteral("Open this address in a browser: https://login.tailscale.com/a/1c9e5b2a7f3d\n"));
}

} // namespace
} // namespace kelvane::testing
