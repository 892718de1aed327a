/*
 * Checks, through table-driven parameterised suites, how companion and Tailscale state become the
 * texts, symbol names and colours the app shows. Small helpers build TailscaleSnapshot values.
 * Each case feeds a CompanionStatus or a PresentationState to the free presentation functions and
 * compares every result with the expected strings. The suites cover the status pill, the main and
 * service buttons, the Tailscale row, and the identity line of the Tailscale detail for both the
 * window and the terminal audience. Symbol names are compared literally, so changing one in the
 * code means changing the table here.
 */
#include "app/status_presentation.h"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

using State = TailscaleConnectionState;

// Builds a snapshot in the given state with an optional message moved in, leaving the other fields
// as a default TailscaleSnapshot has them. The non-connected rows below expect this message back
// as the detail.
TailscaleSnapshot snapshot(State state, std::optional<QString> message = std::nullopt) {
    TailscaleSnapshot result;
    result.state = state;
    result.message = std::move(message);
    return result;
}

// Builds a connected snapshot by positional aggregate initialisation, so the argument order must
// match the member order of TailscaleSnapshot; the last member is left empty. Passing std::nullopt
// or an empty QString for a part lets cases check how missing and blank names are dropped.
TailscaleSnapshot connectedAs(std::optional<QString> login, std::optional<QString> tailnet,
                              std::optional<QString> dns) {
    return TailscaleSnapshot{State::connected, std::move(login), std::move(tailnet), std::move(dns),
                             std::nullopt};
}

// One status-pill row: the expected label, symbol name and colour for one CompanionStatus, written
// as UTF-8 and converted with QString::fromUtf8 before comparing.
struct PillCase {
    CompanionStatus status;
    const char* label;
    const char* symbol;
    SemanticColor color;
};

class StatusPill : public ::testing::TestWithParam<PillCase> {};

// All three lookups take only the status, so each row is independent of install and Tailscale
// state.
TEST_P(StatusPill, ShowsLabelSymbolAndColour) {
    EXPECT_EQ(statusLabel(GetParam().status), QString::fromUtf8(GetParam().label));
    EXPECT_EQ(statusSymbol(GetParam().status), QString::fromUtf8(GetParam().symbol));
    EXPECT_EQ(statusColor(GetParam().status), GetParam().color);
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, StatusPill,
    ::testing::Values(
        PillCase{CompanionStatus::checking, "Checking", "arrow.triangle.2.circlepath",
                 SemanticColor::secondary},
        PillCase{CompanionStatus::needsInstall, "Setup needed", "square.and.arrow.down", SemanticColor::blue},
        PillCase{CompanionStatus::needsUpdate, "Update ready", "arrow.triangle.2.circlepath.circle.fill",
                 SemanticColor::blue},
        PillCase{CompanionStatus::needsTailscale, "Tailscale needed", "network.slash", SemanticColor::orange},
        PillCase{CompanionStatus::running, "Online", "checkmark.circle.fill", SemanticColor::green},
        PillCase{CompanionStatus::stopped, "Stopped", "exclamationmark.circle", SemanticColor::orange}));

// One action row. The PresentationState braces are positional: status, installed flag, a third
// flag that is true only in the two rows expecting Finish Update, the Tailscale snapshot, and
// whether serving is ready.
struct ActionCase {
    const char* name;
    PresentationState state;
    bool ready;
    const char* mainLabel;
    const char* mainSymbol;
    const char* serviceLabel;
};

class Actions : public ::testing::TestWithParam<ActionCase> {};

TEST_P(Actions, FollowTheCompanionAndTailscaleState) {
    const ActionCase& testCase = GetParam();
    // In the table, readyForGallery is true only for installed, served rows whose status is
    // running or needsUpdate; RunningButNotInstalledIsNotReady shows that a running status alone
    // is not enough.
    EXPECT_EQ(readyForGallery(testCase.state), testCase.ready);
    EXPECT_EQ(mainActionLabel(testCase.state), QString::fromUtf8(testCase.mainLabel));
    EXPECT_EQ(mainActionSymbol(testCase.state), QString::fromUtf8(testCase.mainSymbol));
    EXPECT_EQ(serviceActionLabel(testCase.state), QString::fromUtf8(testCase.serviceLabel));
}

// The closing lambda turns each case name into the gtest parameter name, so names must stay unique
// and use only letters, digits or underscores. The rows fix the precedence: an empty state reads
// as checking, an update outranks a Tailscale sign-in problem, and an uninstalled companion asks
// for installation even when its status says running.
INSTANTIATE_TEST_SUITE_P(
    States, Actions,
    ::testing::Values(
        ActionCase{"RunningOpensGallery",
                   {CompanionStatus::running, true, false, snapshot(State::connected), true},
                   true,
                   "Open Gallery",
                   "rectangle.portrait.and.arrow.right",
                   "Repair & Restart"},
        ActionCase{"UpdateReadyStillOpensGallery",
                   {CompanionStatus::needsUpdate, true, true, snapshot(State::connected), true},
                   true,
                   "Open Gallery",
                   "rectangle.portrait.and.arrow.right",
                   "Finish Update"},
        ActionCase{"StoppedRepairs",
                   {CompanionStatus::stopped, true, false, snapshot(State::connected), false},
                   false,
                   "Repair & Restart",
                   "wrench.and.screwdriver",
                   "Repair & Restart"},
        ActionCase{"NotInstalledInstalls",
                   {CompanionStatus::needsInstall, false, false, snapshot(State::connected), false},
                   false,
                   "Install & Start",
                   "play.fill",
                   "Install & Start"},
        ActionCase{"RunningButNotInstalledIsNotReady",
                   {CompanionStatus::running, false, false, snapshot(State::connected), true},
                   false,
                   "Install & Start",
                   "play.fill",
                   "Install & Start"},
        ActionCase{"TailscaleCheckingBeforeFirstRefresh",
                   {},
                   false,
                   "Checking…",
                   "arrow.triangle.2.circlepath",
                   "Checking…"},
        ActionCase{"UpdateWinsOverDisconnectedTailscale",
                   {CompanionStatus::needsTailscale, true, true, snapshot(State::needsSignIn), false},
                   false,
                   "Finish Update",
                   "arrow.triangle.2.circlepath.circle.fill",
                   "Finish Update"},
        ActionCase{"NotInstalledTailscaleOffersInstall",
                   {CompanionStatus::needsTailscale, false, false, snapshot(State::notInstalled), false},
                   false,
                   "Install Tailscale…",
                   "square.and.arrow.down",
                   "Install Tailscale…"},
        ActionCase{"UnavailableTailscaleOpensIt",
                   {CompanionStatus::needsTailscale, true, false, snapshot(State::unavailable), false},
                   false,
                   "Open Tailscale",
                   "network.slash",
                   "Open Tailscale"}),
    [](const auto& info) { return std::string(info.param.name); });

struct TailscaleRowCase {
    const char* name;
    PresentationState state;
    const char* symbol;
    const char* summary;
    const char* actionLabel;
    QString detail;
};

class TailscaleRow : public ::testing::TestWithParam<TailscaleRowCase> {};

TEST_P(TailscaleRow, DescribesTheConnection) {
    const TailscaleRowCase& testCase = GetParam();
    // The row reads the companion fields as well as the snapshot: a connected snapshot on an
    // installed but unserved companion switches symbol and summary to the repair form.
    EXPECT_EQ(tailscaleSymbol(testCase.state), QString::fromUtf8(testCase.symbol));
    EXPECT_EQ(tailscaleSummary(testCase.state), QString::fromUtf8(testCase.summary));
    EXPECT_EQ(tailscaleActionLabel(testCase.state), QString::fromUtf8(testCase.actionLabel));
    EXPECT_EQ(tailscaleDetail(testCase.state), testCase.detail);
    // tailscaleReady follows the snapshot alone, so ConnectedInstalledNotServedNeedsRepair still
    // counts as ready although its row asks for repair.
    EXPECT_EQ(tailscaleReady(testCase.state), testCase.state.tailscaleSnapshot.state == State::connected);
}

// Shared by the served and the repair rows, so both list the same three names in login, tailnet,
// DNS order.
const auto fullIdentity = connectedAs(QStringLiteral("zez@example.com"), QStringLiteral("example.com"),
                                      QStringLiteral("studio.tail1234.ts.net"));

// For the not-installed, sign-in and unavailable states, the detail is the snapshot message
// returned as is, newline included. Connected rows list the non-empty names joined by ' · '. They
// then add either the 'uses this connection' sentence after ' · ' or, when an installed companion
// is not served, the repair sentence after '. '. With no names, the future-tense 'will use'
// sentence stands alone, as it does while checking.
INSTANTIATE_TEST_SUITE_P(
    States, TailscaleRow,
    ::testing::Values(
        TailscaleRowCase{
            "Checking",
            {},
            "arrow.triangle.2.circlepath",
            "Checking Tailscale…",
            "Checking…",
            QStringLiteral("Kelvane will use this connection for private discovery and streaming.")},
        TailscaleRowCase{
            "NotInstalled",
            {CompanionStatus::needsTailscale, false, false,
             snapshot(State::notInstalled,
                      QStringLiteral("Kelvane can download Tailscale's signed Mac installer for you.")),
             false},
            "square.and.arrow.down",
            "Tailscale needs to be installed",
            "Install Tailscale…",
            QStringLiteral("Kelvane can download Tailscale's signed Mac installer for you.")},
        TailscaleRowCase{"SignInShowsTheCommandErrorUnchanged",
                         {CompanionStatus::needsTailscale, true, false,
                          snapshot(State::needsSignIn, QStringLiteral("failed to connect;\n is it running?")),
                          false},
                         "network.slash",
                         "Tailscale needs your sign-in",
                         "Open Tailscale",
                         QStringLiteral("failed to connect;\n is it running?")},
        TailscaleRowCase{"Unavailable",
                         {CompanionStatus::needsTailscale, false, false,
                          snapshot(State::unavailable, QStringLiteral("not connected")), false},
                         "network.slash",
                         "Tailscale is not connected",
                         "Open Tailscale",
                         QStringLiteral("not connected")},
        TailscaleRowCase{
            "ConnectedAndServed",
            {CompanionStatus::running, true, false, fullIdentity, true},
            "lock.shield.fill",
            "Tailscale is connected",
            "Open Tailscale",
            QStringLiteral("zez@example.com · example.com · studio.tail1234.ts.net · Kelvane uses this "
                           "connection for private discovery and streaming.")},
        TailscaleRowCase{
            "ConnectedNotInstalledIsNotAskedAboutServe",
            {CompanionStatus::needsInstall, false, false,
             connectedAs(std::nullopt, QStringLiteral("example.com"), std::nullopt), false},
            "lock.shield.fill",
            "Tailscale is connected",
            "Open Tailscale",
            QStringLiteral("example.com · Kelvane uses this connection for private discovery and "
                           "streaming.")},
        TailscaleRowCase{
            "ConnectedInstalledNotServedNeedsRepair",
            {CompanionStatus::stopped, true, false, fullIdentity, false},
            "exclamationmark.shield",
            "Private sharing needs repair",
            "Open Tailscale",
            QStringLiteral("zez@example.com · example.com · studio.tail1234.ts.net. Choose Repair & "
                           "Restart so Kelvane can configure private HTTPS access.")},
        TailscaleRowCase{
            "ConnectedServedWithoutNames",
            {CompanionStatus::running, true, false, connectedAs(std::nullopt, std::nullopt, std::nullopt),
             true},
            "lock.shield.fill",
            "Tailscale is connected",
            "Open Tailscale",
            QStringLiteral("Kelvane will use this connection for private discovery and streaming.")}),
    [](const auto& info) { return std::string(info.param.name); });

// The identity part of the detail as people met it: tailnets named after the login, names Tailscale
// reports empty, and the sentence the terminal shows instead of the window's.
struct IdentityCase {
    const char* name;
    TailscaleSnapshot snapshot;
    // Defaults to served, so the sentence after the names is the 'uses this connection' one unless
    // a case turns it off.
    bool serveReady = true;
    // The window wording asks for Repair & Restart; the terminal wording names a command instead.
    Audience audience = Audience::window;
    QString detail;
};

class IdentityLine : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(IdentityLine, ShowsEachNameOnceAndNoEmptyPart) {
    const IdentityCase& testCase = GetParam();
    // Status and installed are fixed to a running, installed companion, so whether the repair
    // sentence appears depends only on serveReady.
    const PresentationState state{.status = CompanionStatus::running,
                                  .installed = true,
                                  .tailscaleSnapshot = testCase.snapshot,
                                  .tailscaleServeReady = testCase.serveReady};
    EXPECT_EQ(tailscaleDetail(state, testCase.audience), testCase.detail);
}

// Traces: a tailnet equal to the login shows once (login · DNS · sentence). An empty DNS name adds
// no separator. An empty login and a tailnet of one space count as no names, leaving the 'will
// use' sentence. With no names, the repair sentence opens the detail without a leading '. '. For
// the terminal, the repair sentence names `kelvane-cli start`.
INSTANTIATE_TEST_SUITE_P(
    Names, IdentityLine,
    ::testing::Values(
        IdentityCase{.name = "TailnetNamedAfterTheLogin",
                     .snapshot = connectedAs(QStringLiteral("zez@example.com"),
                                             QStringLiteral("zez@example.com"),
                                             QStringLiteral("studio.tail1234.ts.net")),
                     .detail = QStringLiteral("zez@example.com · studio.tail1234.ts.net · Kelvane uses this "
                                              "connection for private discovery and streaming.")},
        IdentityCase{
            .name = "EmptyDnsNameLeavesNoDanglingDot",
            .snapshot = connectedAs(QStringLiteral("zez@example.com"), QStringLiteral("example.com"),
                                    QString()),
            .detail = QStringLiteral("zez@example.com · example.com · Kelvane uses this connection for "
                                     "private discovery and streaming.")},
        IdentityCase{.name = "OnlyEmptyNamesCountAsNone",
                     .snapshot = connectedAs(QString(), QStringLiteral(" "), std::nullopt),
                     .detail = QStringLiteral(
                         "Kelvane will use this connection for private discovery and streaming.")},
        IdentityCase{.name = "RepairWithoutNamesStartsWithTheSentence",
                     .snapshot = connectedAs(std::nullopt, std::nullopt, std::nullopt),
                     .serveReady = false,
                     .detail = QStringLiteral(
                         "Choose Repair & Restart so Kelvane can configure private HTTPS access.")},
        IdentityCase{
            .name = "TerminalNamesTheCommand",
            .snapshot = connectedAs(QStringLiteral("zez@example.com"), std::nullopt, std::nullopt),
            .serveReady = false,
            .audience = Audience::terminal,
            .detail = QStringLiteral("zez@example.com. Run `kelvane-cli start` so Kelvane can configure "
                                     "private HTTPS access.")}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace kelvane
