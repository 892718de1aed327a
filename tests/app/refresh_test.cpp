/*
 * Runs CompanionController::refresh end to end against a temporary home with fake launchctl and
 * Tailscale programs. Each Refresh case sets the Tailscale status, whether serve is configured on
 * the agent's port, a launch-agent definition with its version, and launchctl's print answer. It
 * then checks the status words, the flags, and which tools refresh consulted. Further tests cover
 * an unreadable configuration, the order of willChange notifications, and a dangling symlink at
 * the launch-agent path.
 */
#include "app/companion_controller.h"
#include "installed_definition.h"
#include "platform/platform_values.h"
#include "support/fake_launchctl.h"
#include "support/fake_tailscale.h"
#include "support/qt_print.h"
#include "support/temp_home.h"
#include "tailscale/tailscale_cli.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <gtest/gtest.h>

namespace kelvane {
namespace {

using Field = CompanionController::Field;

// none writes no definition. owned and foreign both write one, passing true or false to
// writeInstalledDefinition.
enum class Definition { none, owned, foreign };

// The same port is written into the configuration and given to configureServe. So in
// serveConfigured cases, serve points at the port the configuration names.
constexpr int agentPort = 47999;
const QString appVersion = QStringLiteral("2.0.0");
const QString signIn = QStringLiteral("Open Tailscale and sign in to your private network.");
const QString installDetail = QStringLiteral("Install & Start preserves existing folder choices and Keep "
                                             "state, then makes the code repository unnecessary.");
// The launchctl answer used wherever launchd's state is not what the case is about.
const QByteArray runningReport = testing::printsRunning;

// Inputs come first, then expectations. The cases below use positional initialisation, so
// reordering these fields silently changes what each case means.
struct RefreshCase {
    const char* name;
    const char* tailscale; // the double's status word; nullptr: no Tailscale installed
    Definition definition;
    std::optional<QString> installedVersion;
    bool serveConfigured;
    QByteArray launchctlPrint; // shell snippet answering `launchctl print`

    CompanionStatus status;
    QString summary;
    QString detail;
    bool installed;
    bool serviceNeedsUpdate;
    bool serveReady;
    // Whether refresh consulted launchctl or `tailscale serve status`. They are false where an
    // earlier finding, such as Tailscale's state or a needed install, already settled the status.
    bool launchctlAsked;
    bool serveAsked;
    PlatformWords words = macosWords();
    Audience audience = Audience::window;
};

class Refresh : public ::testing::TestWithParam<RefreshCase> {
protected:
    // A fresh launchctl double per case, answering print with the case's snippet.
    void arrange(const RefreshCase& testCase) {
        launchctl.emplace(home, testing::FakeLaunchctlBehaviour{.print = testCase.launchctlPrint});
        home.launchctl = launchctl->path();
        // A null tailscale leaves tailscaleCandidates unset, so refresh finds no Tailscale at all.
        if (testCase.tailscale != nullptr) {
            home.tailscaleCandidates = tailscale.candidates();
            tailscale.setStatus(QString::fromUtf8(testCase.tailscale));
            if (testCase.serveConfigured) {
                // Serve is configured through the real CLI wrapper against the double, so the
                // double's own state holds the serve configuration when refresh later asks.
                TailscaleCli(tailscale.candidates()).configureServe(agentPort);
            }
        }
        // The directories list ["/m"] is why every case expects mediaFolderSummary "/m".
        home.writeFile(QStringLiteral("Library/Application Support/Kelvane/gallery.config.json"),
                       QByteArray("{\"port\": ") + QByteArray::number(agentPort) +
                           ", \"directories\": [\"/m\"]}");
        if (testCase.definition != Definition::none) {
            writeDefinition(testCase.definition, testCase.installedVersion);
        }
    }

    void writeDefinition(Definition kind, const std::optional<QString>& version) const {
        testing::writeInstalledDefinition(home, kind == Definition::owned, version);
    }

    // Any launchctl call at all counts as asked.
    bool launchctlAsked() const { return !launchctl->calls().isEmpty(); }

    // Only the exact arguments "serve status --json" count, so other Tailscale calls do not,
    // including configureServe's own in arrange.
    bool serveAsked() const {
        for (const auto& call : tailscale.calls()) {
            if (call.arguments ==
                QStringList{QStringLiteral("serve"), QStringLiteral("status"), QStringLiteral("--json")}) {
                return true;
            }
        }
        return false;
    }

    testing::TempHome home;
    testing::FakeTailscale tailscale;
    // Optional because the double takes per-case behaviour and is built in arrange, not with the
    // fixture.
    std::optional<testing::FakeLaunchctl> launchctl;
};

// The words are overridden on the platform before the controller is built, and the audience is set
// before refresh, because both shape the text refresh produces.
TEST_P(Refresh, DecidesTheStatusFromWhatIsInstalledAndRunning) {
    const RefreshCase& testCase = GetParam();
    arrange(testCase);
    Platform platform = home.platform(appVersion);
    platform.words = testCase.words;
    CompanionController controller(platform);
    controller.setAudience(testCase.audience);
    QCoro::waitFor(controller.refresh());

    EXPECT_EQ(controller.status(), testCase.status);
    EXPECT_EQ(controller.summary(), testCase.summary);
    EXPECT_EQ(controller.detail(), testCase.detail);
    EXPECT_EQ(controller.installed(), testCase.installed);
    EXPECT_EQ(controller.serviceNeedsUpdate(), testCase.serviceNeedsUpdate);
    EXPECT_EQ(controller.tailscaleServeReady(), testCase.serveReady);
    EXPECT_EQ(launchctlAsked(), testCase.launchctlAsked);
    EXPECT_EQ(serveAsked(), testCase.serveAsked);
    EXPECT_EQ(controller.mediaFolderSummary(), QStringLiteral("/m"));
}

// Each case's expected "1.0.0", or a missing or "2.0" version, against app 2.0.0 gives
// serviceNeedsUpdate, so versions must match exactly as written. needsUpdate skips launchctl but
// still asks serve. A needs-login or daemon-down Tailscale stops before either tool is consulted.
// Nothing installed, or a foreign definition, also asks neither. Launchctl's exit 113 with stderr
// makes that text the detail, without its trailing blank lines. Running but not served is stopped.
INSTANTIATE_TEST_SUITE_P(
    Situations, Refresh,
    ::testing::Values(
        RefreshCase{"NothingInstalled",
                    "running",
                    Definition::none,
                    {},
                    false,
                    runningReport,
                    CompanionStatus::needsInstall,
                    QStringLiteral("Install the companion once on this Mac."),
                    installDetail,
                    false,
                    false,
                    false,
                    false,
                    false},
        RefreshCase{"RepositoryAgentInstalled", "running", Definition::foreign, appVersion, true,
                    runningReport, CompanionStatus::needsInstall,
                    QStringLiteral("Move this Mac from the repo to the companion."), installDetail, false,
                    false, false, false, false},
        RefreshCase{
            "VersionMissing", "running", Definition::owned, std::nullopt, true, runningReport,
            CompanionStatus::needsUpdate, QStringLiteral("The new app is installed. Finish the update."),
            QStringLiteral("Restart the background companion when you are ready. Private settings and "
                           "completed Keep history stay in Application Support."),
            true, true, true, false, true},
        RefreshCase{
            "VersionsDifferOnlyInForm", "running", Definition::owned, QStringLiteral("2.0"), false,
            runningReport, CompanionStatus::needsUpdate,
            QStringLiteral("The new app is installed. Finish the update."),
            QStringLiteral("Restart the background companion when you are ready. Private settings and "
                           "completed Keep history stay in Application Support."),
            true, true, false, false, true},
        RefreshCase{
            "RunningAndServed", "running", Definition::owned, appVersion, true, runningReport,
            CompanionStatus::running, QStringLiteral("This Mac is ready for your gallery."),
            QStringLiteral("The background companion is running. Other devices on your Tailscale network "
                           "can discover it automatically."),
            true, false, true, true, true},
        RefreshCase{"RunningButNotServed", "running", Definition::owned, appVersion, false, runningReport,
                    CompanionStatus::stopped, QStringLiteral("The companion needs to be restarted."),
                    QStringLiteral("Use Repair & Restart to restore the background service."), true, false,
                    false, true, true},
        RefreshCase{"LaunchdDoesNotKnowTheAgent", "running", Definition::owned, appVersion, true,
                    "printf 'Bad request.\\nCould not find service\\n\\n' >&2; exit 113",
                    CompanionStatus::stopped, QStringLiteral("The companion needs to be restarted."),
                    QStringLiteral("Bad request.\nCould not find service"), true, false, true, true, true},
        RefreshCase{"NotRunningWithoutAWord", "running", Definition::owned, appVersion, true,
                    "printf '\\tstate = not running\\n'", CompanionStatus::stopped,
                    QStringLiteral("The companion needs to be restarted."),
                    QStringLiteral("Use Repair & Restart to restore the background service."), true, false,
                    true, true, true},
        RefreshCase{"SignInHidesARunningAgent", "needs-login", Definition::owned, appVersion, true,
                    runningReport, CompanionStatus::needsTailscale,
                    QStringLiteral("Tailscale needs your sign-in"), signIn, true, false, false, false, false},
        RefreshCase{"TailscaleMissing",
                    nullptr,
                    Definition::none,
                    {},
                    false,
                    runningReport,
                    CompanionStatus::needsTailscale,
                    QStringLiteral("Tailscale needs to be installed"),
                    QStringLiteral("Kelvane can download Tailscale's signed Mac installer for you."),
                    false,
                    false,
                    false,
                    false,
                    false},
        RefreshCase{"NothingInstalledOnLinux",
                    "running",
                    Definition::none,
                    {},
                    false,
                    runningReport,
                    CompanionStatus::needsInstall,
                    QStringLiteral("Install the companion once on this computer."),
                    QStringLiteral("Install & Start preserves existing folder choices and Keep state, then "
                                   "replaces the older agent."),
                    false,
                    false,
                    false,
                    false,
                    false,
                    linuxWords()},
        RefreshCase{"RunningAndServedOnLinux", "running", Definition::owned, appVersion, true, runningReport,
                    CompanionStatus::running, QStringLiteral("This computer is ready for your gallery."),
                    QStringLiteral("The background companion is running. Other devices on your Tailscale "
                                   "network can discover it automatically."),
                    true, false, true, true, true, linuxWords()},
        RefreshCase{"TailscaleMissingOnLinux",
                    nullptr,
                    Definition::none,
                    {},
                    false,
                    runningReport,
                    CompanionStatus::needsTailscale,
                    QStringLiteral("Tailscale needs to be installed"),
                    QStringLiteral("Install Tailscale from its download page for Linux, then run “sudo "
                                   "tailscale up”."),
                    false,
                    false,
                    false,
                    false,
                    false,
                    linuxWords()},
        RefreshCase{"NotRunningSeenInATerminal", "running", Definition::owned, appVersion, true,
                    "printf '\\tstate = not running\\n'", CompanionStatus::stopped,
                    QStringLiteral("The companion needs to be restarted."),
                    QStringLiteral("Run `kelvane-cli start` to restore the background service."), true, false,
                    true, true, true, macosWords(), Audience::terminal},
        RefreshCase{"TailscaleDaemonDown", "daemon-down", Definition::owned, QStringLiteral("1.0.0"), false,
                    runningReport, CompanionStatus::needsTailscale,
                    QStringLiteral("Tailscale is not connected"),
                    QStringLiteral("Tailscale is not running on this Mac. Open Tailscale to start it, then "
                                   "choose Refresh Status."),
                    true, true, false, false, false},
        RefreshCase{"TailscaledStoppedOnLinux", "daemon-down-linux", Definition::owned,
                    QStringLiteral("1.0.0"), false, runningReport, CompanionStatus::needsTailscale,
                    QStringLiteral("Tailscale is not connected"),
                    QStringLiteral("Tailscale is not running on this computer. Start it with “sudo systemctl "
                                   "start tailscaled”, then choose Refresh Status."),
                    true, true, false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A damaged configuration is not "no folders" and not a stopped agent to restart blindly: the window says
// the file cannot be read, where and why, and how to get out of it.
struct DamageCase {
    const char* name;
    QByteArray contents;
    // The sentence put in as %2 after the quoted path in the expected detail.
    const char* where;
};

// Makes gtest name a failing parameter by its name, not by dumping its bytes.
void PrintTo(const DamageCase& c, std::ostream* os) {
    *os << c.name;
}

class RefreshWithDamagedConfiguration : public ::testing::TestWithParam<DamageCase> {};

// No definition and no launchctl double are set up, yet the status is stopped rather than
// needsInstall. An unreadable configuration outranks the missing install, and both folder
// summaries report the damage.
TEST_P(RefreshWithDamagedConfiguration, SaysTheFileCannotBeReadAndWhatToDo) {
    testing::TempHome home;
    testing::FakeTailscale tailscale;
    home.tailscaleCandidates = tailscale.candidates();
    const QString config = home.writeFile(
        QStringLiteral("Library/Application Support/Kelvane/gallery.config.json"), GetParam().contents);
    CompanionController controller(home.platform(appVersion));
    // Asserted first because the expected detail quotes this exact path.
    ASSERT_EQ(controller.layout().configFile(), config);
    QCoro::waitFor(controller.refresh());

    EXPECT_EQ(controller.status(), CompanionStatus::stopped);
    EXPECT_EQ(controller.summary(), QStringLiteral("Kelvane cannot read its configuration."));
    EXPECT_EQ(
        controller.detail(),
        QStringLiteral("The Kelvane configuration “%1” %2 Fix the file, or move it away and choose Repair & "
                       "Restart: Kelvane then writes a fresh one.")
            .arg(config, QString::fromUtf8(GetParam().where)));
    EXPECT_EQ(controller.mediaFolderSummary(), QStringLiteral("Could not be read"));
    EXPECT_EQ(controller.cookingFolderSummary(), QStringLiteral("Could not be read"));
}

INSTANTIATE_TEST_SUITE_P(
    Configuration, RefreshWithDamagedConfiguration,
    ::testing::Values(DamageCase{.name = "CutShort",
                                 .contents = "{\"port\": 47821,\n  \"directories\": [\"/media\"\n",
                                 .where = "is damaged at line 3, column 1."},
                      DamageCase{.name = "StrayComma",
                                 .contents = "{\"port\": 47821,}\n",
                                 .where = "is damaged at line 1, column 16."}),
    [](const auto& info) { return std::string(info.param.name); });

// Uses a default home with no definition and the default platform. Every willChange is recorded in
// the order it is emitted.
TEST(RefreshNotifications, EveryFindingIsPublishedInOrderBeforeTheStatus) {
    testing::TempHome home;
    testing::FakeTailscale tailscale;
    home.tailscaleCandidates = tailscale.candidates();
    CompanionController controller(home.platform());
    std::vector<Field> writes;
    QObject::connect(&controller, &CompanionController::willChange,
                     [&](Field field) { writes.push_back(field); });

    QCoro::waitFor(controller.refresh());

    // status is announced first and again after all the findings, and only then come summary and
    // detail. The findings come in a fixed order between them.
    EXPECT_EQ(writes, (std::vector<Field>{Field::status, Field::installed, Field::serviceNeedsUpdate,
                                          Field::mediaFolderSummary, Field::cookingFolderSummary,
                                          Field::tailscaleSnapshot, Field::tailscaleServeReady, Field::status,
                                          Field::summary, Field::detail}));
    EXPECT_EQ(controller.status(), CompanionStatus::needsInstall);
}

// A definition left behind as a link whose target is gone is still someone's launch agent at that path.
TEST(RefreshLaunchAgentPath, DanglingLinkCountsAsAnEarlierAgent) {
    // A symlink at the definition path whose target was never created.
    testing::TempHome home;
    testing::FakeTailscale tailscale;
    home.tailscaleCandidates = tailscale.candidates();
    const QString definition = home.writeFile(
        QStringLiteral("Library/LaunchAgents/com.fennmoor.kelvane-agent.plist"), "placeholder");
    // writeFile creates the LaunchAgents folder; removing the file then frees the path for the
    // link.
    QFile::remove(definition);
    // QFile::link returns false when the link cannot be made, and ASSERT stops the test there.
    ASSERT_TRUE(QFile::link(home.path() + QStringLiteral("/repo/gone.plist"), definition));
    CompanionController controller(home.platform());
    QCoro::waitFor(controller.refresh());

    EXPECT_EQ(controller.status(), CompanionStatus::needsInstall);
    // This is the summary given when an entry exists at the path but is not the owned definition.
    // A check that followed the link would see nothing there and give the install-once summary.
    EXPECT_EQ(controller.summary(), QStringLiteral("Move this Mac from the repo to the companion."));
}

} // namespace
} // namespace kelvane
