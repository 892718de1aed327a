/*
 * Tests how the previous background agent is kept and brought back after a failed update. The
 * fixture builds a resource tree in a temporary home holding an executable runtime, a file with
 * 0640 permissions, a relative symlink and two agent scripts. prepareAgentRollback copies the
 * runtime and agent folders into the rollback directory and records a version;
 * restoreRollbackAgent checks that copy and hands its runtime, script and version to an install
 * callback. describeTree turns a folder into sorted lines of path, mode and contents so trees
 * compare exactly. A partial or damaged copy is never installed.
 */
#include "platform/errors.h"
#include "service/agent_rollback.h"
#include "support/files.h"
#include "support/qt_print.h"
#include "support/task_wait.h"
#include "support/temp_home.h"

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kelvane {
namespace {

using testing::TempHome;

// Expected refusal messages: the first when no resource folder is known, the second when runtime
// or agent is missing.
const QString located = QStringLiteral("The current companion resources could not be located.");
const QString incomplete = QStringLiteral("The current background companion is incomplete.");

struct InstallCall {
    QString node;
    QString script;
    QString version;
    bool operator==(const InstallCall&) const = default;
};

void PrintTo(const InstallCall& call, std::ostream* out) {
    *out << '{' << call.node.toStdString() << ", " << call.script.toStdString() << ", "
         << call.version.toStdString() << '}';
}

// lstat reports a symlink's own mode rather than its target's; only permission, setuid, setgid and
// sticky bits are kept, and a path that cannot be read gives 0.
mode_t modeOf(const QString& path) {
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// readlink adds no terminating zero, so only the returned length is kept; a failure yields a
// marker text instead of throwing.
QByteArray linkTarget(const QString& path) {
    QByteArray target(4096, '\0');
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), target.data(), target.size());
    return length < 0 ? QByteArray("<unreadable>") : target.left(length);
}

// Every entry below `root` with its kind, permission bits and contents (or link target), so a test can
// compare two trees or see that one did not change.
QStringList describeTree(const QString& root) {
    QStringList entries;
    // Hidden and System bring dot files, symlinks and special files such as pipes into the
    // listing.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        // Paths relative to root let trees in different places compare equal; the mode is written
        // in octal, such as 755.
        QString entry =
            QDir(root).relativeFilePath(path) + QStringLiteral(" mode=") + QString::number(modeOf(path), 8);
        if (info.isSymLink()) {
            entry += QStringLiteral(" link=") + QFile::decodeName(linkTarget(path));
        } else if (info.isFile()) {
            entry += QStringLiteral(" bytes=") + QString::fromUtf8(testing::readFile(path));
        } else {
            entry += QStringLiteral(" folder");
        }
        entries.append(entry);
    }
    // Sorting removes any dependence on the iterator's visiting order.
    entries.sort();
    return entries;
}

class AgentRollback : public ::testing::Test {
public:
    AgentRollback() {
        // Setting resources tells the layout where the current resources live; the
        // NoResourceFolder case clears it again.
        home.resources = home.path() + QStringLiteral("/Resources");
        node = home.writeScript(QStringLiteral("Resources/runtime/bin/node"), "exit 0\n");
        ::chmod(QFile::encodeName(node).constData(), 0755);
        home.writeFile(QStringLiteral("Resources/runtime/lib/runtime.js"), "// runtime library\n");
        ::chmod(
            QFile::encodeName(home.path() + QStringLiteral("/Resources/runtime/lib/runtime.js")).constData(),
            0640);
        // A relative link, so a copy that keeps the link as a link still points inside the copied
        // runtime.
        QFile::link(QStringLiteral("../lib/runtime.js"),
                    home.path() + QStringLiteral("/Resources/runtime/bin/npm"));
        home.writeFile(QStringLiteral("Resources/agent/server.mjs"), "// agent\n");
        home.writeFile(QStringLiteral("Resources/agent/open-gallery.mjs"), "// open gallery\n");
    }

    // Built fresh on each call from the home's platform bases and user id.
    CompanionLayout layout() const { return CompanionLayout(home.platform().bases, home.uid); }
    QString resource(const QString& relativePath) const {
        return home.path() + QStringLiteral("/Resources/") + relativePath;
    }
    QString rollbackDirectory() const { return layout().rollbackDirectory(); }

    void prepare(const QString& version) const { prepareAgentRollback(layout(), version); }

    // The install callback only records its arguments; the result is the restored version, or
    // nothing when the copy is not usable.
    std::optional<QString> restore() {
        return testing::waitForTask(
            restoreRollbackAgent(layout(),
                                 [this](const QString& nodeFile, const QString& agentFile,
                                        const QString& appVersion) -> QCoro::Task<> {
                                     installs.push_back({nodeFile, agentFile, appVersion});
                                     co_return;
                                 }));
    }

    // The install call restore is expected to make: the copied node and server.mjs with the given
    // version.
    InstallCall installOfCopy(const QString& version) const {
        return {rollbackDirectory() + QStringLiteral("/runtime/bin/node"),
                rollbackDirectory() + QStringLiteral("/agent/server.mjs"), version};
    }

    TempHome home;
    QString node;
    std::vector<InstallCall> installs;
};

// The copy holds exactly agent, runtime and version.txt, each tree identical in modes, bytes and
// link targets, and version.txt holds the version without a line break.
TEST_F(AgentRollback, CopiesRuntimeAndAgentWithPermissionsAndWritesTheVersionLast) {
    prepare(QStringLiteral("3.1.4"));

    EXPECT_EQ(
        QDir(rollbackDirectory()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList({QStringLiteral("agent"), QStringLiteral("runtime"), QStringLiteral("version.txt")}));
    EXPECT_EQ(describeTree(rollbackDirectory() + QStringLiteral("/runtime")),
              describeTree(resource("runtime")));
    EXPECT_EQ(describeTree(rollbackDirectory() + QStringLiteral("/agent")), describeTree(resource("agent")));
    EXPECT_EQ(modeOf(rollbackDirectory() + QStringLiteral("/runtime/bin/node")), 0755u)
        << "the copied runtime must stay executable";
    EXPECT_EQ(testing::readFile(rollbackDirectory() + QStringLiteral("/version.txt")), "3.1.4");
}

TEST_F(AgentRollback, RestoreInstallsTheCopyInPlaceAndKeepsIt) {
    prepare(QStringLiteral("3.1.4"));
    const QStringList copy = describeTree(rollbackDirectory());

    // Restoring neither consumes nor alters the copy, so a second restore installs the same files
    // again.
    EXPECT_EQ(restore(), QStringLiteral("3.1.4"));
    EXPECT_EQ(describeTree(rollbackDirectory()), copy);
    EXPECT_EQ(restore(), QStringLiteral("3.1.4")) << "a second failed update can restore the same copy";

    EXPECT_EQ(installs, std::vector<InstallCall>(2, installOfCopy(QStringLiteral("3.1.4"))));
}

TEST_F(AgentRollback, PreparingTwiceLeavesOnlyTheSecondCopy) {
    prepare(QStringLiteral("1.0.0"));
    // A stray file in the copy's folder and a removed agent script check that the second
    // preparation replaces the old copy instead of merging into it.
    home.writeFile(QStringLiteral("Library/Application Support/Kelvane/Updates/last-agent/stray.txt"),
                   "stray");
    QFile::remove(resource("agent/open-gallery.mjs"));
    home.writeFile(QStringLiteral("Resources/agent/server.mjs"), "// agent, second release\n");

    prepare(QStringLiteral("2.0.0"));

    EXPECT_EQ(
        QDir(rollbackDirectory()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList({QStringLiteral("agent"), QStringLiteral("runtime"), QStringLiteral("version.txt")}));
    EXPECT_EQ(describeTree(rollbackDirectory() + QStringLiteral("/agent")), describeTree(resource("agent")));
    EXPECT_EQ(restore(), QStringLiteral("2.0.0"));
}

// The runtime is already copied when the agent copy fails, yet version.txt is absent, so restore
// refuses; it does not fall back to the earlier 1.0.0 copy either.
TEST_F(AgentRollback, FailureHalfWayLeavesACopyThatIsNeverRestored) {
    prepare(QStringLiteral("1.0.0"));
    // A named pipe cannot be copied, so the agent folder's copy fails after the runtime's.
    ASSERT_EQ(::mkfifo(QFile::encodeName(resource("agent/pipe")).constData(), 0600), 0);

    EXPECT_THROW(prepare(QStringLiteral("2.0.0")), PlatformError);

    EXPECT_TRUE(QFileInfo(rollbackDirectory() + QStringLiteral("/runtime/bin/node")).isExecutable());
    EXPECT_FALSE(QFileInfo::exists(rollbackDirectory() + QStringLiteral("/version.txt")));
    EXPECT_EQ(restore(), std::nullopt);
    EXPECT_TRUE(installs.empty());
}

TEST_F(AgentRollback, UpdatesFolderThatCannotBeCreatedIsThePlatformsError) {
    // A plain file where the updates folder belongs makes creating it fail; only a non-empty
    // description is required, not a fixed sentence.
    home.writeFile(QStringLiteral("Library/Application Support/Kelvane/Updates"), "not a folder");

    try {
        prepare(QStringLiteral("1.0.0"));
        FAIL() << "expected a PlatformError";
    } catch (const PlatformError& error) {
        EXPECT_FALSE(error.userFacingDescription().isEmpty());
    }
}

TEST_F(AgentRollback, RestorePassesTheInstallErrorOn) {
    prepare(QStringLiteral("1.0.0"));
    // The callback suspends once before throwing, so the error arrives from a resumed coroutine
    // rather than from the first call.
    const auto failingInstall = [](const QString&, const QString&, const QString&) -> QCoro::Task<> {
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        throw CompanionError(QStringLiteral("Bootstrap failed: 5: Input/output error"));
    };

    try {
        testing::waitForTask(restoreRollbackAgent(layout(), failingInstall));
        FAIL() << "expected the install's error";
    } catch (const CompanionError& error) {
        // The install's message passes through unchanged.
        EXPECT_EQ(error.userFacingDescription(), QStringLiteral("Bootstrap failed: 5: Input/output error"));
    }
}

struct Refusal {
    const char* name;
    std::function<void(TempHome&)> damage;
    QString message;
};

class AgentRollbackRefused : public AgentRollback, public ::testing::WithParamInterface<Refusal> {};

// The resource checks run before anything under the updates folder changes: the 0.9.0 copy
// survives byte for byte and can still be restored.
TEST_P(AgentRollbackRefused, ThrowsAndTouchesNothing) {
    prepare(QStringLiteral("0.9.0"));
    const QStringList before = describeTree(layout().updatesDirectory());
    GetParam().damage(home);

    try {
        prepare(QStringLiteral("1.0.0"));
        FAIL() << "expected a CompanionError";
    } catch (const CompanionError& error) {
        EXPECT_EQ(error.userFacingDescription(), GetParam().message);
    }

    EXPECT_EQ(describeTree(layout().updatesDirectory()), before);
    EXPECT_EQ(restore(), QStringLiteral("0.9.0"));
}

INSTANTIATE_TEST_SUITE_P(
    Resources, AgentRollbackRefused,
    ::testing::Values(Refusal{"NoResourceFolder", [](TempHome& home) { home.resources.reset(); }, located},
                      Refusal{
                          "RuntimeMissing",
                          [](TempHome& home) {
                              QDir(home.path() + QStringLiteral("/Resources/runtime")).removeRecursively();
                          },
                          incomplete},
                      Refusal{"AgentMissing",
                              [](TempHome& home) {
                                  QDir(home.path() + QStringLiteral("/Resources/agent")).removeRecursively();
                              },
                              incomplete}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return info.param.name; });

struct RestoreCase {
    const char* name;
    std::function<void(const QString& copy)> change;
    std::optional<QString> version;
};

void writeVersion(const QString& copy, const QByteArray& bytes) {
    QFile file(copy + QStringLiteral("/version.txt"));
    // A failed write is reported but the test goes on, so the restore check still runs.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        ADD_FAILURE() << "could not write version.txt";
    }
}

std::function<void(const QString&)> versionFile(QByteArray bytes) {
    // bytes is captured by value, so the callable stays valid after versionFile returns.
    return [bytes](const QString& copy) { writeVersion(copy, bytes); };
}

class AgentRollbackRestore : public AgentRollback, public ::testing::WithParamInterface<RestoreCase> {};

// Only a copy with an executable runtime file, the agent script and a readable non-blank UTF-8
// version is installed, the version trimmed of surrounding blanks and line breaks.
TEST_P(AgentRollbackRestore, InstallsOnlyAUsableCopy) {
    prepare(QStringLiteral("3.1.4"));
    GetParam().change(rollbackDirectory());

    EXPECT_EQ(restore(), GetParam().version);

    if (GetParam().version) {
        EXPECT_EQ(installs, std::vector<InstallCall>{installOfCopy(*GetParam().version)});
    } else {
        EXPECT_TRUE(installs.empty());
    }
}

// Trimming keeps inner blanks, as in 3.1.4 beta; blank, empty or non-UTF-8 text counts as no
// version, and a runtime that is not executable or is a folder, a missing script or a missing copy
// each mean nothing is installed.
INSTANTIATE_TEST_SUITE_P(
    Copies, AgentRollbackRestore,
    ::testing::Values(
        RestoreCase{"VersionWithLineBreak", versionFile("3.1.4\n"), QStringLiteral("3.1.4")},
        RestoreCase{"VersionAmongBlanks", versionFile(" \t3.1.4 \r\n\n"), QStringLiteral("3.1.4")},
        RestoreCase{"VersionWithInnerBlank", versionFile("3.1.4 beta\n"), QStringLiteral("3.1.4 beta")},
        RestoreCase{"BlankVersion", versionFile("  \n\t \r\n"), std::nullopt},
        RestoreCase{"EmptyVersion", versionFile(""), std::nullopt},
        RestoreCase{"VersionNotUtf8", versionFile("3.1.\xff"), std::nullopt},
        RestoreCase{"VersionFileMissing",
                    [](const QString& copy) { QFile::remove(copy + QStringLiteral("/version.txt")); },
                    std::nullopt},
        RestoreCase{"RuntimeNotExecutable",
                    [](const QString& copy) {
                        ::chmod(QFile::encodeName(copy + QStringLiteral("/runtime/bin/node")).constData(),
                                0644);
                    },
                    std::nullopt},
        RestoreCase{"RuntimeIsAFolder",
                    [](const QString& copy) {
                        // Removing the file first lets mkpath create a folder of the same name.
                        QFile::remove(copy + QStringLiteral("/runtime/bin/node"));
                        QDir().mkpath(copy + QStringLiteral("/runtime/bin/node"));
                    },
                    std::nullopt},
        RestoreCase{"ScriptMissing",
                    [](const QString& copy) { QFile::remove(copy + QStringLiteral("/agent/server.mjs")); },
                    std::nullopt},
        RestoreCase{"NoCopy", [](const QString& copy) { QDir(copy).removeRecursively(); }, std::nullopt}),
    [](const ::testing::TestParamInfo<RestoreCase>& info) { return info.param.name; });

} // namespace
} // namespace kelvane
