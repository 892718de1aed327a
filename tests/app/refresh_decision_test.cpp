/*
 * Table tests for the two pure status rules. decideWithoutLaunchd judges from findings gathered
 * before asking launchd, and returns nullopt when launchd still has to be asked. decideFromLaunchd
 * combines launchd's report with whether Tailscale serve is ready. Each case carries platform
 * words, macOS by default and Linux where overridden, so the same situation is checked once per
 * wording. The launchd cases also carry the audience, window or terminal.
 */
#include "app/refresh_decision.h"
#include "platform/platform_values.h"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

// Expected detail shared by the macOS needsInstall cases; the Linux cases spell out their own.
const QString installDetail = QStringLiteral("Install & Start preserves existing folder choices and Keep "
                                             "state, then makes the code repository unnecessary.");
const QString restartSummary = QStringLiteral("The companion needs to be restarted.");

// The cases here vary only the connection state and the message, so the login, tailnet and DNS
// names stay nullopt.
TailscaleSnapshot snapshot(TailscaleConnectionState state, std::optional<QString> message = std::nullopt) {
    return TailscaleSnapshot{.state = state,
                             .loginName = std::nullopt,
                             .tailnetName = std::nullopt,
                             .dnsName = std::nullopt,
                             .message = std::move(message)};
}

// An expected value of nullopt means these rules leave the decision to launchd.
struct BeforeLaunchdCase {
    const char* name;
    RefreshFindings findings;
    std::optional<StatusDecision> expected;
    PlatformWords words = macosWords();
};

class DecisionBeforeLaunchd : public ::testing::TestWithParam<BeforeLaunchdCase> {};

// Each case builds findings that match a rule, and expects that rule's decision, compared as a
// whole with the optional's equality.
TEST_P(DecisionBeforeLaunchd, FirstMatchingRuleWins) {
    EXPECT_EQ(decideWithoutLaunchd(GetParam().findings, GetParam().words), GetParam().expected);
}

// Reading the cases in order: a Tailscale that is unavailable gives needsTailscale with its
// message as the detail, even when nothing is installed. When not installed, the launch-agent
// entry decides the summary: no entry gives "Install … once", an entry gives "Move … to the
// companion". installed with serviceNeedsUpdate gives needsUpdate. Only installed, current and
// connected yields nullopt. The Linux words swap "Mac" for "computer", "repo" for "older agent"
// and "Application Support" for "on this computer".
INSTANTIATE_TEST_SUITE_P(
    Rules, DecisionBeforeLaunchd,
    ::testing::Values(
        BeforeLaunchdCase{
            .name = "DisconnectedTailscaleHidesAMissingAgent",
            .findings = {.presentation = {.installed = false,
                                          .serviceNeedsUpdate = false,
                                          .tailscaleSnapshot = snapshot(TailscaleConnectionState::unavailable,
                                                                        QStringLiteral("Not connected."))}},
            .expected = StatusDecision{CompanionStatus::needsTailscale,
                                       QStringLiteral("Tailscale is not connected"),
                                       QStringLiteral("Not connected.")}},
        BeforeLaunchdCase{
            .name = "NothingAtTheLaunchAgentPath",
            .findings = {.presentation = {.tailscaleSnapshot = snapshot(TailscaleConnectionState::connected)},
                         .launchAgentEntryExists = false},
            .expected = StatusDecision{CompanionStatus::needsInstall,
                                       QStringLiteral("Install the companion once on this Mac."),
                                       installDetail}},
        BeforeLaunchdCase{
            .name = "SomeoneElsesDefinition",
            .findings = {.presentation = {.tailscaleSnapshot = snapshot(TailscaleConnectionState::connected)},
                         .launchAgentEntryExists = true},
            .expected = StatusDecision{CompanionStatus::needsInstall,
                                       QStringLiteral("Move this Mac from the repo to the companion."),
                                       installDetail}},
        BeforeLaunchdCase{
            .name = "NothingAtTheLaunchAgentPathOnLinux",
            .findings = {.presentation = {.tailscaleSnapshot = snapshot(TailscaleConnectionState::connected)},
                         .launchAgentEntryExists = false},
            .expected = StatusDecision{CompanionStatus::needsInstall,
                                       QStringLiteral("Install the companion once on this computer."),
                                       QStringLiteral("Install & Start preserves existing folder choices and "
                                                      "Keep state, then replaces the older agent.")},
            .words = linuxWords()},
        BeforeLaunchdCase{
            .name = "SomeoneElsesDefinitionOnLinux",
            .findings = {.presentation = {.tailscaleSnapshot = snapshot(TailscaleConnectionState::connected)},
                         .launchAgentEntryExists = true},
            .expected =
                StatusDecision{CompanionStatus::needsInstall,
                               QStringLiteral("Move this computer from the older agent to the companion."),
                               QStringLiteral("Install & Start preserves existing folder choices and "
                                              "Keep state, then replaces the older agent.")},
            .words = linuxWords()},
        BeforeLaunchdCase{
            .name = "OlderAgentNeedsTheUpdateFinished",
            .findings = {.presentation = {.installed = true,
                                          .serviceNeedsUpdate = true,
                                          .tailscaleSnapshot = snapshot(TailscaleConnectionState::connected)},
                         .launchAgentEntryExists = true},
            .expected =
                StatusDecision{
                    CompanionStatus::needsUpdate,
                    QStringLiteral("The new app is installed. Finish the update."),
                    QStringLiteral(
                        "Restart the background companion when you are ready. Private settings and "
                        "completed Keep history stay in Application Support.")}},
        BeforeLaunchdCase{
            .name = "OlderAgentOnLinux",
            .findings = {.presentation = {.installed = true,
                                          .serviceNeedsUpdate = true,
                                          .tailscaleSnapshot = snapshot(TailscaleConnectionState::connected)},
                         .launchAgentEntryExists = true},
            .expected = StatusDecision{CompanionStatus::needsUpdate,
                                       QStringLiteral("The new app is installed. Finish the update."),
                                       QStringLiteral("Restart the background companion when you are ready. "
                                                      "Private settings and completed Keep history stay on "
                                                      "this computer.")},
            .words = linuxWords()},
        BeforeLaunchdCase{
            .name = "CurrentAgentAsksLaunchd",
            .findings = {.presentation = {.installed = true,
                                          .tailscaleSnapshot = snapshot(TailscaleConnectionState::connected)},
                         .launchAgentEntryExists = true},
            .expected = std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// audience defaults to the window. Only the terminal cases set it, and that changes which repair
// hint the detail names.
struct FromLaunchdCase {
    const char* name;
    LaunchdReport report;
    bool serveReady;
    StatusDecision expected;
    PlatformWords words = macosWords();
    Audience audience = Audience::window;
};

class DecisionFromLaunchd : public ::testing::TestWithParam<FromLaunchdCase> {};

// A running service counts as running only when serve is ready too. Every other case is stopped
// with the shared restart summary.
TEST_P(DecisionFromLaunchd, RunningOnlyWhenServedToo) {
    EXPECT_EQ(
        decideFromLaunchd(GetParam().report, GetParam().serveReady, GetParam().words, GetParam().audience),
        GetParam().expected);
}

// Running and served gives running, worded per platform. Running without serve is stopped, with
// the Repair & Restart hint. Not running with no error is stopped, with the hint for the audience:
// the terminal gets the command-line start command. When the report carries an error, that text
// becomes the detail, whatever serveReady or the audience is, as the two LaunchdExplains cases
// show.
INSTANTIATE_TEST_SUITE_P(
    Rules, DecisionFromLaunchd,
    ::testing::Values(
        FromLaunchdCase{
            .name = "RunningAndServed",
            .report = {.running = true, .error = {}, .processId = std::nullopt},
            .serveReady = true,
            .expected = {CompanionStatus::running, QStringLiteral("This Mac is ready for your gallery."),
                         QStringLiteral("The background companion is running. Other devices on your "
                                        "Tailscale network can discover it automatically.")}},
        FromLaunchdCase{
            .name = "RunningWithoutServe",
            .report = {.running = true, .error = {}, .processId = std::nullopt},
            .serveReady = false,
            .expected = {CompanionStatus::stopped, restartSummary,
                         QStringLiteral("Use Repair & Restart to restore the background service.")}},
        FromLaunchdCase{
            .name = "RunningAndServedOnLinux",
            .report = {.running = true, .error = {}, .processId = std::nullopt},
            .serveReady = true,
            .expected = {CompanionStatus::running, QStringLiteral("This computer is ready for your gallery."),
                         QStringLiteral("The background companion is running. Other devices on your "
                                        "Tailscale network can discover it automatically.")},
            .words = linuxWords()},
        FromLaunchdCase{
            .name = "StoppedSeenInATerminal",
            .report = {.running = false, .error = {}, .processId = std::nullopt},
            .serveReady = true,
            .expected = {CompanionStatus::stopped, restartSummary,
                         QStringLiteral("Run `kelvane-cli start` to restore the background service.")},
            .audience = Audience::terminal},
        FromLaunchdCase{.name = "LaunchdExplainsInATerminalToo",
                        .report = {.running = false,
                                   .error = QStringLiteral("launchctl did not answer within 30 seconds."),
                                   .processId = std::nullopt},
                        .serveReady = false,
                        .expected = {CompanionStatus::stopped, restartSummary,
                                     QStringLiteral("launchctl did not answer within 30 seconds.")},
                        .audience = Audience::terminal},
        FromLaunchdCase{.name = "LaunchdExplains",
                        .report = {.running = false,
                                   .error = QStringLiteral("launchctl did not answer within 30 seconds."),
                                   .processId = std::nullopt},
                        .serveReady = true,
                        .expected = {CompanionStatus::stopped, restartSummary,
                                     QStringLiteral("launchctl did not answer within 30 seconds.")}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace kelvane
