/*
 * Exercises TailscaleCli's two Serve operations, checking whether a local port is served and
 * turning Serve on for it, against FakeTailscale, against a home with no tool, and against small
 * shell scripts written as the tool. The helpers build a fresh TailscaleCli from a candidate list
 * on every call, so each check runs the tool anew. errorOf turns a thrown
 * TailscaleIntegrationError into its user-facing sentence, so tests compare plain strings.
 * Time-limit cases also check that no process group started by the tool is left running
 * afterwards.
 */
#include "support/fake_tailscale.h"
#include "support/process_group.h"
#include "support/temp_home.h"
#include "tailscale/feature_notice.h"
#include "tailscale/tailscale_cli.h"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

using namespace std::chrono_literals;

// A new TailscaleCli is built for each check; the recorded calls in the first test show that each
// check runs one status command.
bool serveIsConfigured(int port, const QStringList& candidates) {
    return TailscaleCli(candidates).serveIsConfigured(port);
}

void configureServe(int port, const QStringList& candidates) {
    TailscaleCli(candidates).configureServe(port);
}

using testing::FakeTailscale;

// Only TailscaleIntegrationError is caught, so any other exception escapes and fails the test.
// When configuring returns normally, the fixed text "(no error)" is returned, so success compares
// like any other outcome.
QString errorOf(int port, const QStringList& candidates) {
    try {
        configureServe(port, candidates);
    } catch (const TailscaleIntegrationError& error) {
        return error.userFacingDescription();
    }
    return QStringLiteral("(no error)");
}

TEST(ServeWithTailscale, ConfiguringMakesThePortServed) {
    const FakeTailscale tailscale;
    EXPECT_FALSE(serveIsConfigured(47821, tailscale.candidates()));
    configureServe(47821, tailscale.candidates());
    EXPECT_TRUE(serveIsConfigured(47821, tailscale.candidates()));
    EXPECT_FALSE(serveIsConfigured(47822, tailscale.candidates()));

    const QString one = QStringLiteral("1");
    const QStringList status = {QStringLiteral("serve"), QStringLiteral("status"), QStringLiteral("--json")};
    // Each status check runs `serve status --json` once, and configuring runs only `serve --bg
    // 47821` with no status check of its own. So four checks and one configure give exactly these
    // four calls in this order. The second member of each call is compared as FakeTailscale
    // records it.
    EXPECT_EQ(tailscale.calls(),
              (QList<FakeTailscale::Call>{
                  {status, one},
                  {{QStringLiteral("serve"), QStringLiteral("--bg"), QStringLiteral("47821")}, one},
                  {status, one},
                  {status, one}}));
}

TEST(ServeWithTailscale, RefusalOnTheTailnetIsTheError) {
    const FakeTailscale tailscale;
    // With Serve disabled, configuring must fail with the refusal sentence and must leave the port
    // unserved.
    tailscale.disableServe();
    EXPECT_EQ(errorOf(47821, tailscale.candidates()),
              QStringLiteral("Serve is not enabled on your tailnet."));
    EXPECT_FALSE(serveIsConfigured(47821, tailscale.candidates()));
}

// The CLI prints the address that turns Serve on and then waits for someone to use it: the command is ended
// at once, well inside its time limit, and the address is the error.
TEST(ServeWithTailscale, NotYetTurnedOnForTheTailnetEndsWithTheAddress) {
    const FakeTailscale tailscale;
    tailscale.leaveServeNotEnabled();
    try {
        // Only TailscaleFeatureNotEnabledError is caught here; a plain integration error would
        // escape this try and fail the test.
        TailscaleCli(tailscale.candidates(), {.serve = 60s}).configureServe(47821);
        ADD_FAILURE() << "configured Serve on a tailnet where it is not turned on";
    } catch (const TailscaleFeatureNotEnabledError& error) {
        // The notice carries the feature name and the address separately. The user-facing sentence
        // embeds that same address before the Repair & Restart instruction.
        EXPECT_EQ(error.notice(),
                  (FeatureNotice{.feature = QStringLiteral("Serve"),
                                 .address = QStringLiteral(
                                     "https://login.tailscale.com/f/serve?node=nFakeN0de1CNTRL")}));
        EXPECT_EQ(
            error.userFacingDescription(),
            QStringLiteral("Tailscale Serve is not turned on for your tailnet yet. Open "
                           "https://login.tailscale.com/f/serve?node=nFakeN0de1CNTRL to turn it on, then "
                           "choose Repair & Restart."));
    }
    // Exactly one tool process ran, and its whole process group must be gone once configuring has
    // returned.
    ASSERT_EQ(tailscale.processIds().size(), 1);
    EXPECT_FALSE(testing::processGroupOutlives(pid_t(tailscale.processIds().first())));
    EXPECT_FALSE(serveIsConfigured(47821, tailscale.candidates()));
}

TEST(ServeWithTailscale, DaemonNotRunning) {
    const FakeTailscale tailscale;
    tailscale.setStatus(QStringLiteral("daemon-down"));
    EXPECT_EQ(errorOf(47821, tailscale.candidates()),
              QStringLiteral("failed to connect to local Tailscale service; is Tailscale running?"));
    EXPECT_FALSE(serveIsConfigured(47821, tailscale.candidates()));
}

TEST(ServeWithTailscale, DaemonThatNeverAnswers) {
    const FakeTailscale tailscale;
    tailscale.setStatus(QStringLiteral("hang"));
    // A status check that runs past its 2 second limit reports "not configured" instead of
    // throwing.
    EXPECT_FALSE(TailscaleCli(tailscale.candidates(), {.status = 2s}).serveIsConfigured(47821));
    try {
        // The 2500 ms limit reappears in the error as "2.5 seconds", so the sentence is built from
        // the configured limit.
        TailscaleCli(tailscale.candidates(), {.serve = 2500ms}).configureServe(47821);
        ADD_FAILURE() << "configured Serve with a daemon that never answered";
    } catch (const TailscaleIntegrationError& error) {
        EXPECT_EQ(error.userFacingDescription(),
                  QStringLiteral("Tailscale did not answer within 2.5 seconds."));
    }
    // There is one process for each of the two calls above, and both groups must have ended after
    // their limits ran out.
    ASSERT_EQ(tailscale.processIds().size(), 2);
    for (const qint64 process : tailscale.processIds()) {
        EXPECT_FALSE(testing::processGroupOutlives(pid_t(process)));
    }
}

TEST(ServeWithoutTailscale, NotConfiguredAndCannotBeConfigured) {
    const testing::TempHome home;
    // No file is written at this path, so the only candidate does not exist. The check gives
    // false, and configuring asks for Tailscale to be installed.
    const QStringList candidates = {home.path() + QStringLiteral("/bin/tailscale")};
    EXPECT_FALSE(serveIsConfigured(47821, candidates));
    EXPECT_EQ(errorOf(47821, candidates),
              QStringLiteral("Install Tailscale before enabling private access."));
}

// One row of the status table: the port looked for, the bytes the script prints, its exit status,
// and whether the port should count as served.
struct StatusCase {
    const char* name;
    int port;
    QByteArray output;
    int exitStatus;
    bool configured;
};

// Lets gtest print a case by its name alone.
void PrintTo(const StatusCase& c, std::ostream* os) {
    *os << c.name;
}

class ServeStatusText : public ::testing::TestWithParam<StatusCase> {};

TEST_P(ServeStatusText, IsSearchedForTheLocalAddressAndPort) {
    const testing::TempHome home;
    home.writeFile(QStringLiteral("output"), GetParam().output);
    // The script finds the output file relative to its own location (bin/../output), prints it,
    // then exits with the case's status.
    const QString tool = home.writeScript(QStringLiteral("bin/tailscale"),
                                          "cat \"$(dirname \"$0\")/../output\"\nexit " +
                                              QByteArray::number(GetParam().exitStatus) + "\n");
    EXPECT_EQ(serveIsConfigured(GetParam().port, {tool}), GetParam().configured);
}

// A serve configuration whose web handler proxies to loopback port 47821; the status cases search
// this text for the port.
const QByteArray realConfiguration = R"({
  "TCP": {
    "443": {
      "HTTPS": true
    }
  },
  "Web": {
    "zez-macbook.tail4cf9.ts.net:443": {
      "Handlers": {
        "/": {
          "Proxy": "http://127.0.0.1:47821"
        }
      }
    }
  }
}
)";

INSTANTIATE_TEST_SUITE_P(
    Outputs, ServeStatusText,
    ::testing::Values(
        StatusCase{"LoopbackAddress", 47821, realConfiguration, 0, true},
        StatusCase{"LocalhostName", 47821,
                   R"({"Web":{"h:443":{"Handlers":{"/":{"Proxy":"http://localhost:47821"}}}}})", 0, true},
        StatusCase{"OtherPort", 47822, realConfiguration, 0, false},
        StatusCase{"PortOnlyBehindTailnetAddress", 47821, R"({"Proxy":"http://100.101.42.17:47821"})", 0,
                   false},
        StatusCase{"PortIsAPrefixOfAnother", 80, R"({"Proxy":"http://127.0.0.1:8080"})", 0, true},
        StatusCase{"CaseSensitive", 47821, R"({"Proxy":"http://LOCALHOST:47821"})", 0, false},
        StatusCase{"EmptyOutput", 47821, "", 0, false},
        StatusCase{"NoConfiguration", 47821, "{}\n", 0, false},
        StatusCase{"CommandFailed", 47821, realConfiguration, 1, false}),
    [](const ::testing::TestParamInfo<StatusCase>& info) { return info.param.name; });

class ServeConfiguration : public ::testing::Test {
protected:
    testing::TempHome home;
};

// The script fails, echoing its arguments to standard error, unless it got exactly serve, --bg and
// 8443 as three separate words. On success its printed output and warning are ignored, so no error
// comes back.
TEST_F(ServeConfiguration, PortIsItsOwnArgument) {
    const QString tool = home.writeScript(QStringLiteral("bin/tailscale"),
                                          "[ $# -eq 3 ] && [ \"$1\" = serve ] && [ \"$2\" = --bg ] && [ "
                                          "\"$3\" = 8443 ] || { echo \"got $*\" >&2; exit 1; }\n"
                                          "echo 'ignored output'; echo ' ignored warning' >&2\n");
    EXPECT_EQ(errorOf(8443, {tool}), QStringLiteral("(no error)"));
}

TEST_F(ServeConfiguration, SilentFailureGetsTheFixedSentence) {
    // Standard error holding only a space and a newline counts as empty after trimming, so the
    // fixed sentence is used.
    const QString tool = home.writeScript(QStringLiteral("bin/tailscale"), "printf ' \\n' >&2\nexit 1\n");
    EXPECT_EQ(errorOf(47821, {tool}), QStringLiteral("Tailscale Serve could not start."));
}

TEST_F(ServeConfiguration, StandardErrorIsTrimmed) {
    const QString tool =
        home.writeScript(QStringLiteral("bin/tailscale"), "printf '\\n  no permission\\n\\n' >&2\nexit 4\n");
    EXPECT_EQ(errorOf(47821, {tool}), QStringLiteral("no permission"));
}

TEST_F(ServeConfiguration, StartFailureDescriptionIsTheError) {
    // writeScript supplies the path; the file's contents are then replaced by a line naming an
    // interpreter that does not exist, so the process cannot start.
    const QString tool = home.writeScript(QStringLiteral("bin/tailscale"), "");
    home.writeFile(QStringLiteral("bin/tailscale"), "#!/nonexistent/interpreter\n");
    const QString error = errorOf(47821, {tool});
    // The error must be the start failure's own description: non-empty, and different from both
    // the success marker and the fixed sentence used for a silent failure.
    EXPECT_FALSE(error.isEmpty());
    EXPECT_NE(error, QStringLiteral("(no error)"));
    EXPECT_NE(error, QStringLiteral("Tailscale Serve could not start."));
}

} // namespace
} // namespace kelvane
