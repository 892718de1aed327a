// The launchctl stand-in's answers to command lines and job definitions it must refuse.
#include "launchctl_harness.h"

#include <QDir>
#include <gtest/gtest.h>
#include <ostream>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvane::testing {
namespace {

// One row per command line, with the exit status and stderr text that launchctl gives for it.
struct CommandCase {
    const char* name;
    QStringList arguments; // "{gui}" stands for the caller's own domain, "{other}" for another user's
    int status;
    const char* error; // the start of standard error; empty when nothing may be written there
};

// Prints only the row name, so gtest failure messages name the case instead of dumping the
// struct's bytes.
void PrintTo(const CommandCase& row, std::ostream* out) {
    *out << row.name;
}

// Holds only a fresh domain with no jobs loaded, so every target named in the rows is absent.
class CommandLine : public ::testing::TestWithParam<CommandCase> {
protected:
    LaunchdDomain launchd;
};

TEST_P(CommandLine, AnswersWithLaunchctlsStatusAndText) {
    QStringList arguments;
    // Each argument is copied by value, so replace() edits the copy and never the shared parameter
    // row.
    for (QString argument : GetParam().arguments) {
        argument.replace(QStringLiteral("{gui}"), launchd.domainTarget());
        // getuid() + 1 names some other user's gui domain; the rows expect every such target to be
        // refused with "Unrecognized target specifier".
        argument.replace(QStringLiteral("{other}"), QStringLiteral("gui/%1").arg(::getuid() + 1));
        arguments.append(argument);
    }
    // A {uid} placeholder in the expected text becomes the caller's uid, as in "domain for user
    // gui: 501" for uid 501.
    const QString expectedError =
        QString::fromUtf8(GetParam().error).replace(QStringLiteral("{uid}"), QString::number(::getuid()));

    const LaunchctlResult result = launchd.run(arguments);

    EXPECT_EQ(result.status, GetParam().status);
    // An empty expectation requires stderr to be completely empty; otherwise only the prefix is
    // compared, so usage text after it may vary.
    if (expectedError.isEmpty()) {
        EXPECT_EQ(result.error, QString());
    } else {
        EXPECT_EQ(result.error.left(expectedError.size()), expectedError);
    }
    // No row may write to stdout: each one is either an error or, as with enable on an absent
    // label, a silent success.
    EXPECT_EQ(result.output, QString());
}

// Status 64 marks a malformed command line or target, 113 a print of an unloaded label, 3 a
// bootout of one, and 0 an enable. The path-like label "../../etc/passwd" must be treated as a
// plain label and reported as not found.
INSTANTIATE_TEST_SUITE_P(
    Launchctl, CommandLine,
    ::testing::Values(
        CommandCase{"NoSubcommand", {}, 64, "Usage: launchctl"},
        CommandCase{
            "UnknownSubcommand", {"kickstart", "{gui}/com.example.job"}, 64, "Unrecognized subcommand"},
        CommandCase{"PrintWithoutTarget", {"print"}, 64, "Usage: launchctl print"},
        CommandCase{
            "PrintNotLoaded",
            {"print", "{gui}/com.example.absent"},
            113,
            "Bad request.\nCould not find service \"com.example.absent\" in domain for user gui: {uid}\n"},
        CommandCase{
            "PrintLabelLikeAPath",
            {"print", "{gui}/../../etc/passwd"},
            113,
            "Bad request.\nCould not find service \"../../etc/passwd\" in domain for user gui: {uid}\n"},
        CommandCase{"PrintDomainOnly", {"print", "{gui}"}, 64, "Unrecognized target specifier.\n"},
        CommandCase{
            "PrintSystemDomain", {"print", "system/com.example.job"}, 64, "Unrecognized target specifier.\n"},
        CommandCase{"PrintUidNotANumber",
                    {"print", "gui/abc/com.example.job"},
                    64,
                    "Unrecognized target specifier.\n"},
        CommandCase{
            "PrintOtherUser", {"print", "{other}/com.example.job"}, 64, "Unrecognized target specifier.\n"},
        CommandCase{"BootoutNotLoaded",
                    {"bootout", "{gui}/com.example.absent"},
                    3,
                    "Boot-out failed: 3: No such process\n"},
        CommandCase{"BootoutDomainOnly", {"bootout", "{gui}"}, 64, "Unrecognized target specifier.\n"},
        CommandCase{"EnableNotLoaded", {"enable", "{gui}/com.example.absent"}, 0, ""},
        CommandCase{"EnableEmptyLabel", {"enable", "{gui}/"}, 64, "Unrecognized target specifier.\n"},
        CommandCase{"BootstrapWithoutPath", {"bootstrap", "{gui}"}, 64, "Usage: launchctl bootstrap"},
        CommandCase{"BootstrapIntoServiceTarget",
                    {"bootstrap", "{gui}/com.example.job", "/dev/null"},
                    64,
                    "Unrecognized target specifier.\n"},
        CommandCase{"LoadLoginAgentsTwoFolders",
                    {"load-login-agents", "/tmp", "/var/tmp"},
                    64,
                    "Usage: launchctl load-login-agents"},
        // Run by hand it holds no lock, and there must never be two supervisors for one label.
        CommandCase{"SupervisorWithoutLock", {"__supervise", "com.example.job", "/dev/null"}, 64, ""}),
    [](const auto& info) { return info.param.name; });

// Matches the Label in validDefinition, so the print check after each failure looks up the label
// the file would have loaded.
const char* const damagedLabel = "com.example.damaged";

// A well-formed job that sleeps 600 seconds, so it would stay running if it loaded; the truncated
// cases are cut from it.
QByteArray validDefinition() {
    return plistXml(
        "<key>Label</key><string>com.example.damaged</string>\n"
        "<key>ProgramArguments</key><array><string>/bin/sleep</string><string>600</string></array>\n"
        "<key>RunAtLoad</key><true/>\n");
}

// A fixed seed makes the garbage identical on every run, for example the same 2048 bytes for seed
// 1; each byte is the low 8 bits of one mt19937 draw.
QByteArray randomBytes(std::size_t count, unsigned seed) {
    std::mt19937 generator(seed);
    QByteArray bytes;
    for (std::size_t index = 0; index < count; ++index) {
        bytes.append(static_cast<char>(generator() & 0xFF));
    }
    return bytes;
}

QByteArray withEntries(const QByteArray& entries) {
    return plistXml(entries);
}

// What sits at the definition path when bootstrap is called.
enum class PathKind { file, missing, folder, fifo };

// kind defaults to file, so most rows give only contents, and rows with empty contents write an
// empty file.
struct DamagedCase {
    const char* name;
    QByteArray contents;
    PathKind kind = PathKind::file;
};

void PrintTo(const DamagedCase& row, std::ostream* out) {
    *out << row.name;
}

class DamagedDefinition : public ::testing::TestWithParam<DamagedCase> {
protected:
    LaunchdDomain launchd;
    QTemporaryDir work;
};

// Every damaged, missing or non-regular definition must give status 5 with the same text, and
// leave the label unloaded.
TEST_P(DamagedDefinition, BootstrapFailsWithInputOutputErrorAndLoadsNothing) {
    const QString path = work.filePath(QStringLiteral("job.plist"));
    switch (GetParam().kind) {
    case PathKind::file:
        writeFile(path, GetParam().contents);
        break;
    case PathKind::folder:
        ASSERT_TRUE(QDir().mkdir(path));
        break;
    case PathKind::fifo:
        // Opening a FIFO for reading blocks until a writer appears, and none ever does here;
        // bootstrap is still expected to fail with status 5.
        ASSERT_EQ(::mkfifo(path.toLocal8Bit().constData(), 0600), 0);
        break;
    case PathKind::missing:
        break;
    }

    const LaunchctlResult result = launchd.bootstrap(path, QString::fromLatin1(damagedLabel));

    EXPECT_EQ(result.status, 5);
    EXPECT_EQ(result.error, QStringLiteral("Bootstrap failed: 5: Input/output error\n"));
    // 113 from print confirms that nothing was loaded under the label.
    EXPECT_EQ(launchd.print(QString::fromLatin1(damagedLabel)).status, 113);
}

// Keeps the first half of the binary plist, for example 100 of 200 bytes. The "bplist00" header
// survives, but the offset table and trailer, which this format stores at the end, are lost.
QByteArray truncatedBinary() {
    const QByteArray binary = binaryPlist(validDefinition());
    return binary.left(binary.size() / 2);
}

// The cases cover paths that are not regular files, unparseable bytes, and well-formed plists
// whose Label or ProgramArguments is missing, empty or of the wrong type.
INSTANTIATE_TEST_SUITE_P(
    Launchctl, DamagedDefinition,
    ::testing::Values(
        DamagedCase{"MissingFile", {}, PathKind::missing}, DamagedCase{"Folder", {}, PathKind::folder},
        DamagedCase{"NamedPipe", {}, PathKind::fifo}, DamagedCase{"EmptyFile", {}},
        DamagedCase{"BinaryGarbage", randomBytes(2048, 1)},
        DamagedCase{"BinaryHeaderThenGarbage", "bplist00" + randomBytes(512, 2)},
        DamagedCase{"TruncatedBinary", truncatedBinary()},
        DamagedCase{"TruncatedXml", validDefinition().left(validDefinition().size() / 2)},
        DamagedCase{"PlainText", "Label = com.example.damaged\n"},
        DamagedCase{"TopLevelArray", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">"
                                     "<array><string>com.example.damaged</string></array></plist>\n"},
        DamagedCase{"NoLabel",
                    withEntries("<key>ProgramArguments</key><array><string>/bin/true</string></array>")},
        DamagedCase{"LabelNotAString",
                    withEntries("<key>Label</key><integer>7</integer>"
                                "<key>ProgramArguments</key><array><string>/bin/true</string></array>")},
        DamagedCase{"EmptyLabel",
                    withEntries("<key>Label</key><string></string>"
                                "<key>ProgramArguments</key><array><string>/bin/true</string></array>")},
        DamagedCase{"NoProgram", withEntries("<key>Label</key><string>com.example.damaged</string>")},
        DamagedCase{"EmptyProgramArguments",
                    withEntries("<key>Label</key><string>com.example.damaged</string>"
                                "<key>ProgramArguments</key><array/>")},
        DamagedCase{"ProgramArgumentsNotAnArray",
                    withEntries("<key>Label</key><string>com.example.damaged</string>"
                                "<key>ProgramArguments</key><string>/bin/true</string>")},
        DamagedCase{
            "ProgramArgumentsWithANumber",
            withEntries("<key>Label</key><string>com.example.damaged</string>"
                        "<key>ProgramArguments</key><array><string>/bin/sleep</string><integer>5</integer>"
                        "</array>")}),
    [](const auto& info) { return info.param.name; });

} // namespace
} // namespace kelvane::testing
