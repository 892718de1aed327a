/*
 * Checks the environment that runtimeEnvironment gives the agent, for a temporary home and a list
 * of tailscale candidate paths. Each EnvironmentCase describes its candidates as missing, present
 * but not executable, or executable, and names which one must appear, if any. The test creates
 * those files and then expects four fixed entries, plus the tailscale entry only for the first
 * executable candidate.
 */
#include "service/launch_agent_definition.h"
#include "support/qt_print.h"
#include "support/temp_home.h"

#include <QFile>
#include <gtest/gtest.h>

namespace kelvane {
namespace {

using testing::TempHome;

// Missing paths are never created, notExecutable files are written as plain files, and executable
// ones are written as scripts.
enum class Tool { missing, notExecutable, executable };

struct EnvironmentCase {
    const char* name;
    std::vector<Tool> candidates;
    std::optional<int> foundIndex; // which candidate the environment must name
};

void PrintTo(const EnvironmentCase& environment, std::ostream* out) {
    *out << environment.name;
}

class RuntimeEnvironment : public ::testing::TestWithParam<EnvironmentCase> {};

TEST_P(RuntimeEnvironment, HasFourEntriesAndTheTailscaleToolOnlyWhenOneIsExecutable) {
    TempHome home;
    QStringList candidates;
    // Each candidate gets its own folder, candidateN/tailscale, so paths differ only by their
    // index.
    for (std::size_t index = 0; index < GetParam().candidates.size(); ++index) {
        const QString name = QStringLiteral("candidate%1/tailscale").arg(index);
        switch (GetParam().candidates[index]) {
        case Tool::missing:
            candidates.append(home.path() + QLatin1Char('/') + name);
            break;
        case Tool::notExecutable:
            candidates.append(home.writeFile(name, "#!/bin/sh\n"));
            break;
        case Tool::executable:
            candidates.append(home.writeScript(name, "exit 0\n"));
            break;
        }
    }
    const Platform platform = home.platform();
    const QString data = home.path() + QStringLiteral("/Library/Application Support/Kelvane");

    // The version string, space included, must reach KELVANE_APP_VERSION unchanged.
    const EnvironmentOverrides environment = runtimeEnvironment(CompanionLayout(platform.bases, platform.uid),
                                                                candidates, QStringLiteral("2.0.0-beta 1"));

    EnvironmentOverrides expected{
        {QStringLiteral("KELVANE_CONFIG"), data + QStringLiteral("/gallery.config.json")},
        {QStringLiteral("KELVANE_DATA_DIR"), data},
        {QStringLiteral("KELVANE_APP_VERSION"), QStringLiteral("2.0.0-beta 1")},
        {QStringLiteral("PATH"),
         QStringLiteral("/usr/local/bin:/opt/homebrew/bin:/usr/bin:/bin:/usr/sbin:/sbin")},
    };
    // Missing and non-executable candidates are skipped. So SecondIsExecutable expects index 1,
    // and FirstExecutableWins expects index 0 even though index 1 would also qualify.
    if (GetParam().foundIndex) {
        expected.insert(QStringLiteral("KELVANE_TAILSCALE_CLI"), candidates.at(*GetParam().foundIndex));
    }
    EXPECT_EQ(environment, expected);
}

INSTANTIATE_TEST_SUITE_P(
    LaunchAgentDefinition, RuntimeEnvironment,
    ::testing::Values(EnvironmentCase{"NoCandidates", {}, std::nullopt},
                      EnvironmentCase{"NoneUsable", {Tool::missing, Tool::notExecutable}, std::nullopt},
                      EnvironmentCase{"SecondIsExecutable", {Tool::missing, Tool::executable}, 1},
                      EnvironmentCase{"FirstExecutableWins", {Tool::executable, Tool::executable}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace kelvane
