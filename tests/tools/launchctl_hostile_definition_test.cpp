// Definitions the launchctl stand-in must refuse as launchd does: hostile property lists and files that
// someone else could have changed.
#include "launchctl_harness.h"
#include "support/hostile_property_lists.h"

#include <gtest/gtest.h>
#include <ostream>
#include <sys/stat.h>

namespace kelvane::testing {
namespace {

// The one label that every case in this file bootstraps and then prints.
const QString hostileLabel = QStringLiteral("com.example.hostile");

// Definition shared by both suites: a ten-minute sleep, so a loaded job is still running when
// print looks, plus an environment value with a non-ASCII character.
const DefinitionEntries sleeper{
    .label = hostileLabel,
    .programArguments = {QStringLiteral("/bin/sleep"), QStringLiteral("600")},
    .environment = {{QStringLiteral("GREETING"), QStringLiteral("h\u00e9llo")}},
};

// The exact standard-error text that every refusal in this file must print.
const QString refused = QStringLiteral("Bootstrap failed: 5: Input/output error\n");

// Gives each test a private folder for the definition under test and a launchd domain of its own.
class DefinitionFile {
protected:
    // Always the same job.plist, so each test writes one definition. chmod runs after writing, so
    // the file has exactly the given mode whatever the umask left.
    QString write(const QByteArray& contents, mode_t mode = 0644) const {
        const QString path = work.filePath(QStringLiteral("job.plist"));
        writeFile(path, contents);
        EXPECT_EQ(::chmod(path.toLocal8Bit().constData(), mode), 0);
        return path;
    }

    // Declared first so that it goes last: the jobs are booted out before their folder is removed.
    QTemporaryDir work;
    LaunchdDomain launchd;
};

class HostileDefinition : public DefinitionFile, public ::testing::TestWithParam<HostilePropertyList> {};

// A refusal must give status 5 with the exact message, and a later print of the label must answer
// 113, as the refused permission rows below also require.
TEST_P(HostileDefinition, FailsWithInputOutputErrorAndLoadsNothing) {
    const LaunchctlResult result = launchd.bootstrap(write(GetParam().build(sleeper)), hostileLabel);

    EXPECT_EQ(result.status, 5);
    EXPECT_EQ(result.error, refused);
    EXPECT_EQ(launchd.print(hostileLabel).status, 113);
}

// Each case's name field becomes the suffix of its test name.
INSTANTIATE_TEST_SUITE_P(Launchctl, HostileDefinition, ::testing::ValuesIn(hostilePropertyLists()),
                         [](const auto& info) { return std::string(info.param.name); });

enum class Form { xml, binary };

struct PermissionCase {
    const char* name;
    Form form;
    mode_t mode;
    int status;
};

// Lets gtest show a failing row by its name.
void PrintTo(const PermissionCase& row, std::ostream* out) {
    *out << row.name;
}

class DefinitionPermissions : public DefinitionFile, public ::testing::TestWithParam<PermissionCase> {};

// The hostile files above are this definition with one part added.
TEST_P(DefinitionPermissions, LoadOnlyWhenOnlyTheOwnerMayWrite) {
    // The unaltered definition, in the form the row asks for.
    const QByteArray contents =
        GetParam().form == Form::xml ? definitionXml(sleeper) : definitionBinary(sleeper);

    const LaunchctlResult result = launchd.bootstrap(write(contents, GetParam().mode), hostileLabel);

    EXPECT_EQ(result.status, GetParam().status);
    const LaunchctlResult report = launchd.print(hostileLabel);
    // A loaded job must print nothing on standard error and be reported running.
    if (GetParam().status == 0) {
        EXPECT_EQ(result.error, QString());
        EXPECT_TRUE(report.output.contains(QStringLiteral("\tstate = running\n")))
            << report.output.toStdString();
    } else {
        EXPECT_EQ(result.error, refused);
        EXPECT_EQ(report.status, 113);
    }
}

// Refused rows carry a group or others write bit: 0664 has 020, 0646 has 002 and 0666 has both.
// Read bits for group and others, as in 0644, still load in either form.
INSTANTIATE_TEST_SUITE_P(
    Launchctl, DefinitionPermissions,
    ::testing::Values(
        PermissionCase{.name = "XmlReadableByAll", .form = Form::xml, .mode = 0644, .status = 0},
        PermissionCase{.name = "BinaryReadableByAll", .form = Form::binary, .mode = 0644, .status = 0},
        PermissionCase{.name = "OwnerOnly", .form = Form::xml, .mode = 0600, .status = 0},
        PermissionCase{.name = "GroupWritable", .form = Form::xml, .mode = 0664, .status = 5},
        PermissionCase{.name = "OthersWritable", .form = Form::binary, .mode = 0646, .status = 5},
        PermissionCase{.name = "WritableByAll", .form = Form::xml, .mode = 0666, .status = 5}),
    [](const auto& info) { return info.param.name; });

} // namespace
} // namespace kelvane::testing
