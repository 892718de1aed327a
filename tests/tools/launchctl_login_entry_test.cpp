// The login entry the launchctl stand-in keeps so that the LaunchAgents folder is loaded again at login, and
// the command that entry runs.
#include "launchctl_harness.h"
#include "login_entry_reading.h"
#include "support/qt_print.h"
#include "systemctl_double.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <ostream>

namespace kelvane::testing {
namespace {

// The systemd unit name the entry uses. The call strings below are argument lines as the systemctl
// double records them, and they are compared whole.
const QString unitName = QStringLiteral("kelvane-login-agents.service");
const QString enableCall = QStringLiteral("--user enable ") + unitName;
const QString disableCall = QStringLiteral("--user disable ") + unitName;
// Asks the user manager where it finds the unit; every row with a systemctl expects this call
// first.
const QString probeCall = QStringLiteral("--user show --property=FragmentPath --value ") + unitName;

// A job that stays loaded for the whole test; exec makes the sleep take over the shell's process.
JobPlist sleepingJob(const QString& label) {
    JobPlist job;
    job.label = label;
    job.programArguments = {QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                            QStringLiteral("exec sleep 600")};
    return job;
}

class LoginEntryTest : public ::testing::Test {
protected:
    // No systemctl at all unless a test puts its double on PATH.
    LoginEntryTest() { launchd.setVariable(QStringLiteral("PATH"), emptyFolder.path()); }

    // Replaces PATH wholesale, so the double's folder is the only place searched for programs.
    void useSystemctl(const SystemctlDouble& systemctl) {
        launchd.setVariable(QStringLiteral("PATH"), systemctl.folder());
    }

    // Makes the folder first, because neither the LaunchAgents folder nor a home below work exists
    // yet, and names the file after the label.
    QString writeDefinition(const QString& folder, const QString& label) const {
        QDir().mkpath(folder);
        const QString path = folder + QLatin1Char('/') + label + QStringLiteral(".plist");
        writeFile(path, sleepingJob(label).xml());
        return path;
    }

    // Definitions in the domain's LaunchAgents folder are the ones that get a login entry;
    // DefinitionLoadedFromElsewhereGetsNoEntry covers the opposite case.
    LaunchctlResult bootstrapAgent(const QString& label) {
        return launchd.bootstrap(writeDefinition(launchd.launchAgentsFolder(), label), label);
    }

    QString unitFile() const { return launchd.configHome() + QStringLiteral("/systemd/user/") + unitName; }
    QString autostartFile() const {
        return launchd.configHome() + QStringLiteral("/autostart/kelvane-login-agents.desktop");
    }
    // What the entry must run once split into words: launchctl by absolute path, the subcommand
    // and the folder. Both paths run through the user folders' name with its quotes, percent and
    // dollar signs, so this comparison checks the entry's quoting.
    QStringList expectedCommand() const {
        return {launchd.executable(), QStringLiteral("load-login-agents"), launchd.launchAgentsFolder()};
    }

    // Holds definitions loaded from elsewhere, the fake home, and the working folder for
    // systemd-analyze.
    QTemporaryDir work;
    // Serves as a PATH with nothing on it.
    QTemporaryDir emptyFolder;
    // Declared last, so it is destroyed first and its bootouts run while the folders still exist.
    LaunchdDomain launchd;
};

enum class Entry { systemdUnit, autostart };

struct EntryCase {
    const char* name;
    std::optional<UserManager> manager; // absent: no systemctl on PATH
    // Passed to the double as its second argument; only the UnitCannotBeEnabled row sets it to 1.
    int enableStatus;
    Entry expected;
    // One recorded systemctl call per string. The bootout list holds only what the bootout adds
    // after the bootstrap's calls.
    QStringList callsOnBootstrap;
    QStringList callsOnBootout;
};

void PrintTo(const EntryCase& row, std::ostream* out) {
    *out << row.name;
}

class LoginEntryKind : public LoginEntryTest, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(LoginEntryKind, BootstrapInstallsAValidEntryAndTheLastBootoutRemovesIt) {
    // Made only when the row names a manager; otherwise PATH stays the empty folder from the
    // fixture.
    std::optional<SystemctlDouble> systemctl;
    if (GetParam().manager) {
        systemctl.emplace(*GetParam().manager, GetParam().enableStatus);
        useSystemctl(*systemctl);
    }
    const QString label = QStringLiteral("com.example.login-entry");

    const LaunchctlResult bootstrapped = bootstrapAgent(label);

    ASSERT_EQ(bootstrapped.status, 0) << bootstrapped.error.toStdString();
    EXPECT_EQ(bootstrapped.error, QString());
    EXPECT_EQ(bootstrapped.output, QString());
    // Without a double the comparison is against an empty list, as the NoSystemctl row expects.
    EXPECT_EQ(systemctl ? systemctl->calls() : QStringList(), GetParam().callsOnBootstrap);
    const bool unit = GetParam().expected == Entry::systemdUnit;
    // Exactly one entry exists. The systemd folder exists only with the unit, so falling back to
    // autostart leaves no systemd folder behind.
    EXPECT_EQ(QFileInfo::exists(unitFile()), unit);
    EXPECT_EQ(QFileInfo::exists(autostartFile()), !unit);
    EXPECT_EQ(QFileInfo::exists(launchd.configHome() + QStringLiteral("/systemd")), unit);
    if (unit) {
        const QString text = QString::fromUtf8(readFile(unitFile()));
        // systemd-analyze verify, run from the work folder, must accept the unit without printing
        // anything.
        const CheckerVerdict verdict =
            runChecker(QStringLiteral("systemd-analyze"),
                       {QStringLiteral("--user"), QStringLiteral("verify"), unitFile()}, work.path());
        EXPECT_EQ(verdict.status, 0) << verdict.output.toStdString();
        EXPECT_EQ(verdict.output, QString());
        EXPECT_EQ(entryValue(text, QStringLiteral("Install"), QStringLiteral("WantedBy")),
                  QStringLiteral("default.target"));
        const std::optional<QString> command =
            entryValue(text, QStringLiteral("Service"), QStringLiteral("ExecStart"));
        ASSERT_TRUE(command) << text.toStdString();
        // Split by systemd's rules, ExecStart must give back the exact command despite the quoting
        // the folder name needs.
        EXPECT_EQ(systemdCommandWords(*command), expectedCommand()) << command->toStdString();
    } else {
        const QString text = QString::fromUtf8(readFile(autostartFile()));
        // desktop-file-validate must accept the entry without printing anything. Its Exec, split
        // by desktop-entry rules, must give the same command.
        const CheckerVerdict verdict = runChecker(QStringLiteral("desktop-file-validate"), {autostartFile()});
        EXPECT_EQ(verdict.status, 0) << verdict.output.toStdString();
        EXPECT_EQ(verdict.output, QString());
        const std::optional<QString> command =
            entryValue(text, QStringLiteral("Desktop Entry"), QStringLiteral("Exec"));
        ASSERT_TRUE(command) << text.toStdString();
        EXPECT_EQ(desktopCommandWords(*command), expectedCommand()) << command->toStdString();
    }

    // Booting out the only agent from the folder removes whichever entry was made.
    const LaunchctlResult bootout = launchd.bootout(label);

    ASSERT_EQ(bootout.status, 0) << bootout.error.toStdString();
    EXPECT_EQ(bootout.error, QString());
    EXPECT_EQ(systemctl ? systemctl->calls() : QStringList(),
              GetParam().callsOnBootstrap + GetParam().callsOnBootout);
    EXPECT_FALSE(QFileInfo::exists(unitFile()));
    EXPECT_FALSE(QFileInfo::exists(autostartFile()));
}

// When the unit is enabled, the calls are probe and enable, with a disable at bootout. When only
// the probe is made, autostart is used and the bootout calls nothing. A failed enable with status
// 1 also falls back to autostart and needs no disable. Without systemctl, no call is made at all.
INSTANTIATE_TEST_SUITE_P(Launchctl, LoginEntryKind,
                         ::testing::Values(EntryCase{.name = "UserManagerLoadsTheUnit",
                                                     .manager = UserManager::readsOurFolder,
                                                     .enableStatus = 0,
                                                     .expected = Entry::systemdUnit,
                                                     .callsOnBootstrap = {probeCall, enableCall},
                                                     .callsOnBootout = {disableCall}},
                                           EntryCase{.name = "UserManagerNamesTheUnitsFolderAnotherWay",
                                                     .manager = UserManager::readsOurFolderByAnotherName,
                                                     .enableStatus = 0,
                                                     .expected = Entry::systemdUnit,
                                                     .callsOnBootstrap = {probeCall, enableCall},
                                                     .callsOnBootout = {disableCall}},
                                           EntryCase{.name = "UserManagerReadsAnotherConfigHome",
                                                     .manager = UserManager::readsAnotherFolder,
                                                     .enableStatus = 0,
                                                     .expected = Entry::autostart,
                                                     .callsOnBootstrap = {probeCall},
                                                     .callsOnBootout = {}},
                                           EntryCase{.name = "NoUserManager",
                                                     .manager = UserManager::absent,
                                                     .enableStatus = 0,
                                                     .expected = Entry::autostart,
                                                     .callsOnBootstrap = {probeCall},
                                                     .callsOnBootout = {}},
                                           EntryCase{.name = "UnitCannotBeEnabled",
                                                     .manager = UserManager::readsOurFolder,
                                                     .enableStatus = 1,
                                                     .expected = Entry::autostart,
                                                     .callsOnBootstrap = {probeCall, enableCall},
                                                     .callsOnBootout = {}},
                                           EntryCase{.name = "NoSystemctl",
                                                     .manager = std::nullopt,
                                                     .enableStatus = 0,
                                                     .expected = Entry::autostart,
                                                     .callsOnBootstrap = {},
                                                     .callsOnBootout = {}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A definition outside the LaunchAgents folder loads normally but makes no systemctl call and
// leaves no entry of either kind.
TEST_F(LoginEntryTest, DefinitionLoadedFromElsewhereGetsNoEntry) {
    SystemctlDouble systemctl(UserManager::readsOurFolder);
    useSystemctl(systemctl);
    const QString label = QStringLiteral("com.example.elsewhere");

    const LaunchctlResult bootstrapped = launchd.bootstrap(writeDefinition(work.path(), label), label);
    ASSERT_EQ(bootstrapped.status, 0) << bootstrapped.error.toStdString();
    const LaunchctlResult bootout = launchd.bootout(label);
    ASSERT_EQ(bootout.status, 0) << bootout.error.toStdString();

    EXPECT_EQ(systemctl.calls(), QStringList());
    EXPECT_FALSE(QFileInfo::exists(unitFile()));
    EXPECT_FALSE(QFileInfo::exists(autostartFile()));
}

// Two agents come from the folder and one from elsewhere. The first bootout keeps the unit and
// makes no disable. The second removes the unit with exactly one disable, even though the outsider
// is still loaded.
TEST_F(LoginEntryTest, EntryStaysUntilTheLastAgentFromTheFolderIsBootedOut) {
    SystemctlDouble systemctl(UserManager::readsOurFolder);
    useSystemctl(systemctl);
    const QString first = QStringLiteral("com.example.first");
    const QString second = QStringLiteral("com.example.second");
    const QString outsider = QStringLiteral("com.example.outsider");
    ASSERT_EQ(bootstrapAgent(first).status, 0);
    ASSERT_EQ(bootstrapAgent(second).status, 0);
    ASSERT_EQ(launchd.bootstrap(writeDefinition(work.path(), outsider), outsider).status, 0);

    ASSERT_EQ(launchd.bootout(first).status, 0);
    EXPECT_TRUE(QFileInfo::exists(unitFile()));
    EXPECT_FALSE(systemctl.calls().contains(disableCall));

    ASSERT_EQ(launchd.bootout(second).status, 0);
    EXPECT_FALSE(QFileInfo::exists(unitFile()));
    EXPECT_EQ(systemctl.calls().count(disableCall), 1);
}

// The entry is brought in line under a lock of its own in the state folder, beside the jobs' locks.
TEST_F(LoginEntryTest, JobLabelledLikeTheEntrysLockGetsTheEntryToo) {
    // The entry is still made for this label; PATH is the empty folder, so it is the autostart
    // file, and the bootout removes it again.
    const QString label = QStringLiteral("login-entry");

    const LaunchctlResult bootstrapped = bootstrapAgent(label);

    ASSERT_EQ(bootstrapped.status, 0) << bootstrapped.error.toStdString();
    EXPECT_TRUE(QFileInfo::exists(autostartFile()));
    ASSERT_EQ(launchd.bootout(label).status, 0);
    EXPECT_FALSE(QFileInfo::exists(autostartFile()));
}

// XDG_CONFIG_HOME and XDG_DATA_HOME count only as absolute paths; otherwise the folders below HOME serve.
struct FolderCase {
    const char* name;
    const char* dataHome; // "{home}" stands for the home folder; nullptr leaves the variable out
    const char* configHome;
    // launchAgents and autostart are the expected paths below the home folder.
    const char* launchAgents; // below the home folder
    const char* autostart;
};

void PrintTo(const FolderCase& row, std::ostream* out) {
    *out << row.name;
}

class UserFolders : public LoginEntryTest, public ::testing::WithParamInterface<FolderCase> {};

// PATH stays empty, so the entry here is always the autostart file. HOME moves into work, and each
// XDG variable is set from the row or removed. The definition is written where the agents are
// expected; a bootstrap from any other folder would get no entry, and reading it below would fail.
TEST_P(UserFolders, EntryGoesToTheConfigHomeAndLoadsTheDataHomesAgents) {
    const QString home = work.filePath(QStringLiteral("home"));
    // nullptr removes the variable. Otherwise "{home}" is replaced, so "{home}/data/" becomes the
    // home folder in work followed by /data/.
    const auto variable = [&](const char* value) -> std::optional<QString> {
        if (value == nullptr) {
            return std::nullopt;
        }
        return QString::fromUtf8(value).replace(QStringLiteral("{home}"), home);
    };
    launchd.setVariable(QStringLiteral("HOME"), home);
    launchd.setVariable(QStringLiteral("XDG_DATA_HOME"), variable(GetParam().dataHome));
    launchd.setVariable(QStringLiteral("XDG_CONFIG_HOME"), variable(GetParam().configHome));
    const QString agents = home + QLatin1Char('/') + GetParam().launchAgents;
    // The entry's path comes from the config home just as the agents' folder comes from the data
    // home.
    const QString entry = home + QLatin1Char('/') + GetParam().autostart;
    const QString label = QStringLiteral("com.example.folders");

    const LaunchctlResult bootstrapped = launchd.bootstrap(writeDefinition(agents, label), label);

    ASSERT_EQ(bootstrapped.status, 0) << bootstrapped.error.toStdString();
    const std::optional<QString> command = entryValue(
        QString::fromUtf8(readFile(entry)), QStringLiteral("Desktop Entry"), QStringLiteral("Exec"));
    ASSERT_TRUE(command) << "no entry at " << entry.toStdString();
    EXPECT_EQ(desktopCommandWords(*command),
              QStringList({launchd.executable(), QStringLiteral("load-login-agents"), agents}));
    ASSERT_EQ(launchd.bootout(label).status, 0);
    EXPECT_FALSE(QFileInfo::exists(entry));
}

// Absolute ends in a slash, yet the expected folder has none, so the command's folder must come
// out without the doubled slash. Relative falls back to the folders below HOME. Empty sets the
// variables to empty strings rather than removing them, with the same outcome as Unset.
INSTANTIATE_TEST_SUITE_P(
    Launchctl, UserFolders,
    ::testing::Values(FolderCase{.name = "Absolute",
                                 .dataHome = "{home}/data/",
                                 .configHome = "{home}/settings/",
                                 .launchAgents = "data/LaunchAgents",
                                 .autostart = "settings/autostart/kelvane-login-agents.desktop"},
                      FolderCase{.name = "Unset",
                                 .dataHome = nullptr,
                                 .configHome = nullptr,
                                 .launchAgents = ".local/share/LaunchAgents",
                                 .autostart = ".config/autostart/kelvane-login-agents.desktop"},
                      FolderCase{.name = "Relative",
                                 .dataHome = "data",
                                 .configHome = "settings",
                                 .launchAgents = ".local/share/LaunchAgents",
                                 .autostart = ".config/autostart/kelvane-login-agents.desktop"},
                      FolderCase{.name = "Empty",
                                 .dataHome = "",
                                 .configHome = "",
                                 .launchAgents = ".local/share/LaunchAgents",
                                 .autostart = ".config/autostart/kelvane-login-agents.desktop"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace kelvane::testing
