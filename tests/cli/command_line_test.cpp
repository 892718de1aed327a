/*
 * Checks how kelvane-cli answers bad command lines and requests for help or version. Each case is
 * a table row, run by a parameterized test for a fresh private user, with no Tailscale mount. A
 * UsageErrors row gives the arguments and a fragment of the expected complaint; the test requires
 * exit 2, that fragment and the usage text on standard error, an empty standard output, and no
 * configuration file written. A HelpAndVersion row gives the text that standard output must start
 * with, along with exit 0 and an empty standard error. Each row's name becomes its instance
 * suffix.
 */
#include "cli_run.h"

#include <QFile>
#include <gtest/gtest.h>

namespace kelvane::testing {
namespace {

// complaint is matched as a substring, so a short fragment such as "frobnicate" is enough where
// the full wording is not pinned down.
struct UsageRow {
    const char* name;
    QStringList arguments;
    const char* complaint;
};

class UsageErrors : public ::testing::TestWithParam<UsageRow> {};

// Usage errors are refused before anything runs: exit 2, the problem and a usage text on standard error,
// nothing on standard output.
TEST_P(UsageErrors, ExitTwoWithTheProblemAndUsage) {
    CliUser user;
    const CliOutcome outcome = user.run(GetParam().arguments);
    EXPECT_EQ(outcome.exitStatus, 2);
    EXPECT_TRUE(outcome.standardError.contains(QString::fromUtf8(GetParam().complaint)))
        << outcome.standardError.toStdString();
    EXPECT_TRUE(outcome.standardError.contains(QStringLiteral("Usage: kelvane-cli")));
    EXPECT_TRUE(outcome.standardOutput.isEmpty()) << outcome.standardOutput.toStdString();
    EXPECT_FALSE(QFile::exists(user.configFile())) << "a refused command must not prepare anything";
}

// An absolute path the rows expect to be absent, so set-cooking-folder must reject it as not
// existing.
const QString missingFolder = QStringLiteral("/nonexistent/kelvane-media");

INSTANTIATE_TEST_SUITE_P(
    Cli, UsageErrors,
    ::testing::Values(
        UsageRow{.name = "UnknownCommand",
                 .arguments = {QStringLiteral("frobnicate")},
                 .complaint = "Unknown command \"frobnicate\"."},
        UsageRow{.name = "UnknownOption",
                 .arguments = {QStringLiteral("--frobnicate")},
                 .complaint = "frobnicate"},
        UsageRow{.name = "JsonOnAnotherCommand",
                 .arguments = {QStringLiteral("start"), QStringLiteral("--json")},
                 .complaint = "--json is not an option of start."},
        UsageRow{.name = "YesOnAnotherCommand",
                 .arguments = {QStringLiteral("status"), QStringLiteral("--yes")},
                 .complaint = "--yes is not an option of status."},
        UsageRow{.name = "ExtraArgument",
                 .arguments = {QStringLiteral("status"), QStringLiteral("now")},
                 .complaint = "Unexpected argument \"now\"."},
        UsageRow{.name = "FolderMissing",
                 .arguments = {QStringLiteral("add-media-folder")},
                 .complaint = "add-media-folder needs a folder."},
        UsageRow{.name = "FolderDoesNotExist",
                 .arguments = {QStringLiteral("set-cooking-folder"), missingFolder},
                 .complaint = "does not exist."},
        UsageRow{.name = "FolderEmpty",
                 .arguments = {QStringLiteral("add-media-folder"), QString()},
                 .complaint = "add-media-folder needs a folder."},
        UsageRow{.name = "FolderBlank",
                 .arguments = {QStringLiteral("set-cooking-folder"), QStringLiteral("  ")},
                 .complaint = "set-cooking-folder needs a folder."},
        UsageRow{.name = "GalleryWebAddress",
                 .arguments = {QStringLiteral("open-gallery"), QStringLiteral("https://example.com/gallery")},
                 .complaint = "\"https://example.com/gallery\" is not a Kelvane link"},
        UsageRow{.name = "GallerySchemeInAnotherCase",
                 .arguments = {QStringLiteral("open-gallery"), QStringLiteral("Kelvane://gallery/x")},
                 .complaint = "\"Kelvane://gallery/x\" is not a Kelvane link"},
        UsageRow{.name = "FolderIsAFile",
                 .arguments = {QStringLiteral("add-media-folder"), QStringLiteral("/etc/hostname")},
                 .complaint = "\"/etc/hostname\" is not a folder."}),
    [](const auto& info) { return std::string(info.param.name); });

struct HelpRow {
    const char* name;
    QStringList arguments;
    const char* expected;
};

class HelpAndVersion : public ::testing::TestWithParam<HelpRow> {};

TEST_P(HelpAndVersion, PrintOnStandardOutputAndSucceed) {
    CliUser user;
    const CliOutcome outcome = user.run(GetParam().arguments);
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.standardError.toStdString();
    // startsWith, not equality, so only the opening of the text is pinned down.
    EXPECT_TRUE(outcome.standardOutput.startsWith(QString::fromUtf8(GetParam().expected)))
        << outcome.standardOutput.toStdString();
    EXPECT_TRUE(outcome.standardError.isEmpty());
}

// General help shows the [COMMAND] form. Per-command help, asked with --help or -h, names that
// command and its PATH argument. For --version only the program name and a space are fixed, which
// leaves the version text free.
INSTANTIATE_TEST_SUITE_P(
    Cli, HelpAndVersion,
    ::testing::Values(
        HelpRow{.name = "General",
                .arguments = {QStringLiteral("--help")},
                .expected = "Usage: kelvane-cli [COMMAND]"},
        HelpRow{.name = "PerCommand",
                .arguments = {QStringLiteral("start"), QStringLiteral("--help")},
                .expected = "Usage: kelvane-cli start\n"},
        HelpRow{.name = "PerCommandWithArgument",
                .arguments = {QStringLiteral("add-media-folder"), QStringLiteral("-h")},
                .expected = "Usage: kelvane-cli add-media-folder PATH\n"},
        HelpRow{.name = "Version", .arguments = {QStringLiteral("--version")}, .expected = "kelvane-cli "}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace kelvane::testing
