/*
 * Drives LaunchAgentInstaller::install against a fake launchctl in a temporary home, then checks
 * the property list it writes and the launchctl calls it makes. The fixture lays out a bundled
 * runtime and agent script, points the installer at the fake, records retry pauses instead of
 * sleeping, and waits for the coroutine. The expected order is bootout, then one or more
 * bootstraps, then enable only after a bootstrap succeeds. Failures in checking the runtime or
 * writing the file stop the install before any launchctl call. Bootout and enable failures are
 * ignored, while bootstrap failures are retried or reported.
 */
#include "platform/errors.h"
#include "platform/platform_values.h"
#include "service/launch_agent_installer.h"
#include "service/launch_agent_reader.h"
#include "service/property_list.h"
#include "support/fake_launchctl.h"
#include "support/files.h"
#include "support/process_group.h"
#include "support/qt_print.h"
#include "support/task_wait.h"
#include "support/temp_home.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kelvane {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using testing::FakeLaunchctl;
using testing::FakeLaunchctlBehaviour;
using testing::TempHome;

const QString target = QStringLiteral("gui/501/com.fennmoor.kelvane-agent");

class LaunchAgentInstall : public ::testing::Test {
public:
    // Creates an executable node runtime and an agent script under the resources folder. The
    // LaunchAgents and Logs folders are made up front so the write can succeed; one test removes
    // LaunchAgents to make it fail.
    LaunchAgentInstall() {
        home.resources = home.path() + QStringLiteral("/Resources");
        runtime = home.writeScript(QStringLiteral("Resources/runtime/bin/node"), "exit 0\n");
        script = home.writeFile(QStringLiteral("Resources/agent/server.mjs"), "// agent\n");
        QDir().mkpath(home.path() + QStringLiteral("/Library/LaunchAgents"));
        QDir().mkpath(home.path() + QStringLiteral("/Library/Logs/Kelvane"));
        plistPath = home.path() + QStringLiteral("/Library/LaunchAgents/com.fennmoor.kelvane-agent.plist");
    }

    Platform platform() const { return home.platform(); }

    // A default Platform has an empty home, which selects the fixture's own platform. Whichever
    // platform is used, its launchctl path is replaced by the fake.
    void install(const FakeLaunchctl& launchctl, const std::optional<QString>& nodeFile = std::nullopt,
                 const std::optional<QString>& agentFile = std::nullopt,
                 const std::optional<QString>& appVersion = std::nullopt, Platform base = {}) {
        if (base.bases.home.isEmpty()) {
            base = platform();
        }
        base.systemPaths.launchctl = launchctl.path();
        testing::waitForTask(LaunchAgentInstaller(
                                 CompanionLayout(base.bases, base.uid), base.systemPaths,
                                 QStringLiteral("3.1.4"),
                                 [this](milliseconds pause) -> QCoro::Task<> {
                                     pauses.push_back(pause);
                                     co_return;
                                 },
                                 timeLimits, base.words)
                                 .install(nodeFile, agentFile, appVersion));
    }

    // Lists the expected fake log: one bootout, then bootstrapAttempts bootstraps of the plist
    // into gui/501, then enable only if asked. loadSequence(3, true) gives five calls.
    QStringList loadSequence(int bootstrapAttempts, bool enable) const {
        QStringList calls{QStringLiteral("[bootout][%1]").arg(target)};
        for (int attempt = 0; attempt < bootstrapAttempts; ++attempt) {
            calls.append(QStringLiteral("[bootstrap][gui/501][%1]").arg(plistPath));
        }
        if (enable) {
            calls.append(QStringLiteral("[enable][%1]").arg(target));
        }
        return calls;
    }

    // Records a non-fatal failure and returns null when the file does not hold a dictionary, so
    // callers can ASSERT on the result.
    PropertyList writtenDefinition() const {
        PropertyList root = parsePropertyList(testing::readFile(plistPath));
        if (root == nullptr || plist_get_node_type(root.get()) != PLIST_DICT) {
            ADD_FAILURE() << "the written definition is not a dictionary";
            return nullptr;
        }
        return root;
    }

    // A missing definition gives an empty map. An EnvironmentVariables entry that is not a string
    // dictionary gives a one-entry map under a marker key, so any comparison fails and shows why.
    QMap<QString, QString> writtenEnvironment() const {
        const PropertyList root = writtenDefinition();
        return root ? stringDictionary(plist_dict_get_item(root.get(), "EnvironmentVariables"))
                          .value_or(QMap<QString, QString>{{QStringLiteral("<not a dictionary>"), {}}})
                    : QMap<QString, QString>{};
    }

    TempHome home;
    QString runtime;
    QString script;
    QString plistPath;
    std::vector<milliseconds> pauses;
    LaunchctlTimeLimits timeLimits;
};

// Counts a missing or non-boolean entry as a test failure and returns false, so the caller's
// EXPECT_TRUE fails as well.
bool boolEntry(plist_t root, const char* key) {
    plist_t node = plist_dict_get_item(root, key);
    if (node == nullptr || plist_get_node_type(node) != PLIST_BOOLEAN) {
        ADD_FAILURE() << key << " is not a boolean";
        return false;
    }
    std::uint8_t value = 0;
    plist_get_bool_val(node, &value);
    return value != 0;
}

// The fake keeps the plist as it stood at bootstrap, so equal bytes show the file was complete
// before launchd loaded it. A first-try success takes no pause.
TEST_F(LaunchAgentInstall, WritesTheEightEntryDefinitionThenBootsOutBootstrapsAndEnables) {
    const FakeLaunchctl launchctl(home, {});
    install(launchctl);

    EXPECT_EQ(launchctl.calls(), loadSequence(1, true));
    const QByteArray written = testing::readFile(plistPath);
    EXPECT_TRUE(written.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    EXPECT_TRUE(written.contains("<plist version=\"1.0\">"));
    EXPECT_EQ(launchctl.bootstrappedPlist(), written) << "bootstrap must load the definition just written";
    EXPECT_TRUE(pauses.empty());

    const PropertyList root = writtenDefinition();
    ASSERT_NE(root, nullptr);
    // The eight entries are Label, ProgramArguments, RunAtLoad, KeepAlive, ProcessType, the two
    // log paths and EnvironmentVariables.
    EXPECT_EQ(plist_dict_get_size(root.get()), 8u);
    EXPECT_EQ(stringValue(plist_dict_get_item(root.get(), "Label")),
              QStringLiteral("com.fennmoor.kelvane-agent"));
    EXPECT_EQ(stringArray(plist_dict_get_item(root.get(), "ProgramArguments")),
              QStringList({runtime, script}));
    EXPECT_TRUE(boolEntry(root.get(), "RunAtLoad"));
    EXPECT_TRUE(boolEntry(root.get(), "KeepAlive"));
    EXPECT_EQ(stringValue(plist_dict_get_item(root.get(), "ProcessType")), QStringLiteral("Background"));
    EXPECT_EQ(stringValue(plist_dict_get_item(root.get(), "StandardOutPath")),
              home.path() + QStringLiteral("/Library/Logs/Kelvane/agent.log"));
    EXPECT_EQ(stringValue(plist_dict_get_item(root.get(), "StandardErrorPath")),
              home.path() + QStringLiteral("/Library/Logs/Kelvane/agent.error.log"));

    const QString data = home.path() + QStringLiteral("/Library/Application Support/Kelvane");
    const QMap<QString, QString> expected{
        {QStringLiteral("KELVANE_CONFIG"), data + QStringLiteral("/gallery.config.json")},
        {QStringLiteral("KELVANE_DATA_DIR"), data},
        {QStringLiteral("KELVANE_APP_VERSION"), QStringLiteral("3.1.4")},
        {QStringLiteral("PATH"),
         QStringLiteral("/usr/local/bin:/opt/homebrew/bin:/usr/bin:/bin:/usr/sbin:/sbin")},
    };
    EXPECT_EQ(stringDictionary(plist_dict_get_item(root.get(), "EnvironmentVariables")), expected);
}

TEST_F(LaunchAgentInstall, NamesTheTailscaleToolInTheEnvironmentWhenOneIsFound) {
    const QString tailscale = home.writeScript(QStringLiteral("bin/tailscale"), "exit 0\n");
    // The first candidate does not exist, so the second is named. The four fixed entries plus this
    // one make five.
    home.tailscaleCandidates = {home.path() + QStringLiteral("/missing/tailscale"), tailscale};
    install(FakeLaunchctl(home, {}));

    const QMap<QString, QString> environment = writtenEnvironment();
    EXPECT_EQ(environment.size(), 5);
    EXPECT_EQ(environment.value(QStringLiteral("KELVANE_TAILSCALE_CLI")), tailscale);
}

// A rollback install hands in the copies below the data folder and their version; the reader must still
// recognise the result as this application's agent, even where paths need escaping in XML.
TEST_F(LaunchAgentInstall, RollbackInstallCarriesItsOwnRuntimeAndVersionAndIsStillOwned) {
    Platform base = platform();
    // The ampersand, angle brackets and accented letter must be escaped in the XML and read back
    // intact for the reader to match the paths.
    base.bases.applicationSupport = home.path() + QStringLiteral("/Library/Support & <Caf\u00e9>");
    const CompanionLayout layout(base.bases, base.uid);
    const QString node = home.writeScript(QStringLiteral("Library/Support & <Caf\u00e9>/Kelvane/Updates/"
                                                         "last-agent/runtime/bin/node"),
                                          "exit 0\n");
    const QString agent = home.writeFile(
        QStringLiteral("Library/Support & <Caf\u00e9>/Kelvane/Updates/last-agent/agent/server.mjs"), "//\n");
    home.writeFile(QStringLiteral("Library/Support & <Caf\u00e9>/Kelvane/gallery.config.json"), "{}\n");

    // The explicit node, agent and version take the place of the bundled files and the installer's
    // own 3.1.4.
    install(FakeLaunchctl(home, {}), node, agent, QStringLiteral("0.9.0"), base);

    const PropertyList root = writtenDefinition();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(stringArray(plist_dict_get_item(root.get(), "ProgramArguments")), QStringList({node, agent}));
    EXPECT_EQ(writtenEnvironment().value(QStringLiteral("KELVANE_DATA_DIR")), layout.dataDirectory());
    EXPECT_TRUE(companionOwnsLaunchAgent(layout, readInstalledLaunchAgent(layout)));
    EXPECT_EQ(installedServiceVersion(readInstalledLaunchAgent(layout)), QStringLiteral("0.9.0"));
}

TEST_F(LaunchAgentInstall, DefinitionIsWritableByTheOwnerOnlyWhateverTheUmask) {
    const FakeLaunchctl launchctl(home, {});
    // With umask 0 nothing masks the group or other write bits, so any restriction must come from
    // the installer itself.
    const mode_t previous = ::umask(0);
    install(launchctl);
    ::umask(previous);
    // The current-user flags depend on who runs the test, so they are masked off. What remains
    // must be read and write for the owner and read for group and others.
    EXPECT_EQ(QFileInfo(plistPath).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                  QFileDevice::ReadOther);
}

TEST_F(LaunchAgentInstall, IgnoresBootoutAndEnableFailures) {
    const FakeLaunchctl launchctl(home, {.bootout = "echo 'Boot-out failed: 3: No such process' >&2; exit 3",
                                         .enable = "echo 'enable failed' >&2; exit 1"});
    EXPECT_NO_THROW(install(launchctl));
    EXPECT_EQ(launchctl.calls(), loadSequence(1, true));
}

TEST_F(LaunchAgentInstall, ReplacesTheOldDefinitionAtomically) {
    home.writeFile(QStringLiteral("Library/LaunchAgents/com.fennmoor.kelvane-agent.plist"), "old definition");
    // A hard link keeps the old file's inode: writing in place would change what it shows.
    const QString otherName = home.path() + QStringLiteral("/old-inode");
    ASSERT_EQ(::link(QFile::encodeName(plistPath).constData(), QFile::encodeName(otherName).constData()), 0);

    install(FakeLaunchctl(home, {}));

    // The old inode still holds its text, so the new definition went into a separate file that was
    // moved into place. The folder listing shows that no temporary file was left behind.
    EXPECT_EQ(testing::readFile(otherName), "old definition");
    EXPECT_TRUE(testing::readFile(plistPath).startsWith("<?xml"));
    EXPECT_EQ(QDir(home.path() + QStringLiteral("/Library/LaunchAgents"))
                  .entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList{QStringLiteral("com.fennmoor.kelvane-agent.plist")});
}

TEST_F(LaunchAgentInstall, WriteFailureIsThePlatformsErrorAndLeavesLaunchdAlone) {
    // Without the LaunchAgents folder the write fails. The error must come before any launchctl
    // call and must leave no file behind.
    QDir(home.path() + QStringLiteral("/Library/LaunchAgents")).removeRecursively();
    const FakeLaunchctl launchctl(home, {});
    try {
        install(launchctl);
        FAIL() << "expected a PlatformError";
    } catch (const PlatformError& error) {
        EXPECT_FALSE(error.userFacingDescription().isEmpty());
    }
    EXPECT_TRUE(launchctl.calls().isEmpty());
    EXPECT_FALSE(QFile::exists(plistPath));
}

struct IncompleteRuntimeCase {
    const char* name;
    // Breaks one part of the fixture's resources before install runs.
    std::function<void(LaunchAgentInstall&)> damage;
};

void PrintTo(const IncompleteRuntimeCase& damage, std::ostream* out) {
    *out << damage.name;
}

class IncompleteRuntime : public LaunchAgentInstall,
                          public ::testing::WithParamInterface<IncompleteRuntimeCase> {};

// The old definition must stay byte for byte and launchctl must not be called, so the runtime is
// checked before anything is written.
TEST_P(IncompleteRuntime, FailsBeforeTouchingTheDefinitionOrLaunchd) {
    home.writeFile(QStringLiteral("Library/LaunchAgents/com.fennmoor.kelvane-agent.plist"), "old definition");
    GetParam().damage(*this);
    const FakeLaunchctl launchctl(home, {});
    try {
        install(launchctl);
        FAIL() << "expected a CompanionError";
    } catch (const CompanionError& error) {
        EXPECT_EQ(error.userFacingDescription(),
                  QStringLiteral("The bundled agent runtime is incomplete. Reinstall Kelvane for Mac."));
    }
    EXPECT_EQ(testing::readFile(plistPath), "old definition");
    EXPECT_TRUE(launchctl.calls().isEmpty());
}

// The platform's words decide how the sentence ends: with the Linux words it no longer mentions
// the Mac.
TEST_F(LaunchAgentInstall, IncompleteRuntimeOnLinuxNamesNoMac) {
    home.resources.reset();
    const FakeLaunchctl launchctl(home, {});
    Platform onLinux = platform();
    onLinux.words = linuxWords();
    try {
        install(launchctl, std::nullopt, std::nullopt, std::nullopt, onLinux);
        FAIL() << "expected a CompanionError";
    } catch (const CompanionError& error) {
        EXPECT_EQ(error.userFacingDescription(),
                  QStringLiteral("The bundled agent runtime is incomplete. Reinstall Kelvane."));
    }
}

// RuntimeNotExecutable leaves the mode at read-write for the owner and read-only for others.
// RuntimeIsAFolder puts a directory where the runtime file was, so mere existence of the path does
// not pass.
INSTANTIATE_TEST_SUITE_P(
    LaunchAgentInstall, IncompleteRuntime,
    ::testing::Values(IncompleteRuntimeCase{"NoResourceFolder",
                                            [](LaunchAgentInstall& test) { test.home.resources.reset(); }},
                      IncompleteRuntimeCase{"RuntimeNotExecutable",
                                            [](LaunchAgentInstall& test) {
                                                QFile::setPermissions(
                                                    test.runtime,
                                                    QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                        QFileDevice::ReadGroup | QFileDevice::ReadOther);
                                            }},
                      IncompleteRuntimeCase{"RuntimeMissing",
                                            [](LaunchAgentInstall& test) { QFile::remove(test.runtime); }},
                      IncompleteRuntimeCase{"RuntimeIsAFolder",
                                            [](LaunchAgentInstall& test) {
                                                QFile::remove(test.runtime);
                                                QDir().mkpath(test.runtime);
                                            }},
                      IncompleteRuntimeCase{"ScriptMissing",
                                            [](LaunchAgentInstall& test) { QFile::remove(test.script); }}),
    [](const auto& info) { return std::string(info.param.name); });

struct BootstrapFailureCase {
    const char* name;
    QByteArray bootstrap;
    QString message;
};

void PrintTo(const BootstrapFailureCase& failure, std::ostream* out) {
    *out << failure.name;
}

class BootstrapFailure : public LaunchAgentInstall,
                         public ::testing::WithParamInterface<BootstrapFailureCase> {};

// Unlike the runtime checks, a bootstrap failure comes after the write. The old definition is
// already replaced, as the 3.1.4 version in its environment shows, and enable is skipped.
TEST_P(BootstrapFailure, IsReportedAfterTheNewDefinitionIsWrittenAndSkipsEnable) {
    home.writeFile(QStringLiteral("Library/LaunchAgents/com.fennmoor.kelvane-agent.plist"), "old definition");
    const FakeLaunchctl launchctl(home, {.bootstrap = GetParam().bootstrap});
    try {
        install(launchctl);
        FAIL() << "expected a CompanionError";
    } catch (const CompanionError& error) {
        EXPECT_EQ(error.userFacingDescription(), GetParam().message);
    }
    EXPECT_EQ(launchctl.calls(), loadSequence(1, false));
    EXPECT_TRUE(pauses.empty());
    EXPECT_EQ(writtenEnvironment().value(QStringLiteral("KELVANE_APP_VERSION")), QStringLiteral("3.1.4"));
}

// Blank lines and spaces around standard error are trimmed; when nothing is left, or nothing was
// written, the fixed sentence is used. Exit codes 1 and 113 are not retried, so each case makes
// one bootstrap and takes no pause.
INSTANTIATE_TEST_SUITE_P(
    LaunchAgentInstall, BootstrapFailure,
    ::testing::Values(
        BootstrapFailureCase{"StandardErrorTrimmed",
                             "printf '\\n  Bootstrap failed: 1: Operation not permitted \\n\\n' >&2; exit 1",
                             QStringLiteral("Bootstrap failed: 1: Operation not permitted")},
        BootstrapFailureCase{"BlankStandardErrorGivesFixedSentence", "printf '\\n   \\n\\t\\n' >&2; exit 1",
                             QStringLiteral("The background service could not be installed.")},
        BootstrapFailureCase{"SilentFailureGivesFixedSentence", "exit 113",
                             QStringLiteral("The background service could not be installed.")}),
    [](const auto& info) { return std::string(info.param.name); });

// launchd may still be tearing the old job down right after bootout; bootstrap then reports 5 or 37.
class BootstrapWhileTearingDown : public LaunchAgentInstall, public ::testing::WithParamInterface<int> {};

// The fake's attempt counter fails attempts 1 and 2 and lets the third succeed. That gives three
// bootstraps, two pauses, and then enable.
TEST_P(BootstrapWhileTearingDown, IsRetriedUntilItSucceeds) {
    const QByteArray failure = QByteArray::number(GetParam());
    const FakeLaunchctl launchctl(
        home, {.bootstrap = "if [ \"$attempt\" -le 2 ]; then echo 'Bootstrap failed: " + failure +
                            "' >&2; exit " + failure + "; fi; exit 0"});
    EXPECT_NO_THROW(install(launchctl));
    EXPECT_EQ(launchctl.calls(), loadSequence(3, true));
    EXPECT_EQ(pauses.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(LaunchAgentInstall, BootstrapWhileTearingDown, ::testing::Values(5, 37));

// Every attempt exits with 5, so retries continue until the budget is spent. Expected: at least
// two pauses, at most five seconds paused in total, one more bootstrap than pauses, no enable, and
// the last standard error as the message.
TEST_F(LaunchAgentInstall, BootstrapStillFailingAfterTheRetryBudgetIsReported) {
    const FakeLaunchctl launchctl(
        home, {.bootstrap = "echo 'Bootstrap failed: 5: Input/output error' >&2; exit 5"});
    try {
        install(launchctl);
        FAIL() << "expected a CompanionError";
    } catch (const CompanionError& error) {
        EXPECT_EQ(error.userFacingDescription(), QStringLiteral("Bootstrap failed: 5: Input/output error"));
    }
    milliseconds paused{0};
    for (const milliseconds pause : pauses) {
        paused += pause;
    }
    EXPECT_GE(pauses.size(), 2u);
    EXPECT_LE(paused, milliseconds(5000));
    EXPECT_EQ(launchctl.calls(), loadSequence(static_cast<int>(pauses.size()) + 1, false));
}

// The pause is awaited: the event loop goes on while the install waits to try again.
TEST_F(LaunchAgentInstall, DefaultSleeperPausesBetweenBootstrapAttemptsWithoutBlockingTheEventLoop) {
    Platform base = platform();
    // Only the first attempt fails, so one real pause of bootstrapRetryPause comes before the
    // second bootstrap succeeds.
    const FakeLaunchctl launchctl(home, {.bootstrap = "if [ \"$attempt\" -le 1 ]; then exit 37; fi; exit 0"});
    base.systemPaths.launchctl = launchctl.path();
    bool installFinished = false;
    bool loopRanDuringTheInstall = false;
    // A zero timer fires only when the event loop runs. If it fires while installFinished is still
    // false, the loop ran during the install.
    QTimer::singleShot(0, [&] { loopRanDuringTheInstall = !installFinished; });
    QElapsedTimer timer;
    timer.start();
    // No sleeper is passed here, so the installer's default pause is used.
    testing::waitForTask(
        LaunchAgentInstaller(CompanionLayout(base.bases, base.uid), base.systemPaths, QStringLiteral("3.1.4"))
            .install());
    installFinished = true;
    EXPECT_GE(timer.elapsed(), LaunchAgentInstaller::bootstrapRetryPause.count());
    EXPECT_TRUE(loopRanDuringTheInstall);
    EXPECT_EQ(launchctl.calls(), loadSequence(2, true));
}

// launchctl itself may hang. A "bootstrap" that never answers fails the install with the time limit's
// sentence, without retrying, and leaves nothing of it running.
TEST_F(LaunchAgentInstall, BootstrapThatNeverAnswersFailsWithTheTimeLimit) {
    // The 400 ms command limit is what yields "0.4 seconds" in the expected sentence.
    timeLimits = {.command = 400ms, .bootout = 400ms};
    const QString pidFile = home.path() + QStringLiteral("/bootstrap.pid");
    // The script records its shell's PID and waits on a background sleep, so a process survives
    // unless the whole group is ended.
    const FakeLaunchctl launchctl(home,
                                  {.bootstrap = "echo $$ > '" + pidFile.toUtf8() + "'; sleep 1000 & wait"});
    try {
        install(launchctl);
        FAIL() << "expected a CompanionError";
    } catch (const CompanionError& error) {
        EXPECT_EQ(error.userFacingDescription(),
                  QStringLiteral("launchctl did not answer within 0.4 seconds."));
    }
    EXPECT_EQ(launchctl.calls(), loadSequence(1, false));
    EXPECT_TRUE(pauses.empty());
    // The group led by the recorded PID, including its sleeping child, must be gone.
    EXPECT_FALSE(testing::processGroupOutlives(pid_t(testing::readFile(pidFile).trimmed().toInt())));
}

// Its outcome is ignored like any other: the install goes on once its own limit has run out.
TEST_F(LaunchAgentInstall, BootoutThatNeverAnswersDoesNotStopTheInstall) {
    // Only bootout hangs, and its own 400 ms limit ends it. The 10 s command limit leaves
    // bootstrap and enable ample time to finish.
    timeLimits = {.command = 10s, .bootout = 400ms};
    const FakeLaunchctl launchctl(home, {.bootout = "exec sleep 1000"});
    EXPECT_NO_THROW(install(launchctl));
    EXPECT_EQ(launchctl.calls(), loadSequence(1, true));
}

} // namespace
} // namespace kelvane
