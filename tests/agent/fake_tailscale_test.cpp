/*
 * Tests that the fake tailscale program prints, in each failure mode, exactly what the real CLI
 * prints, and that its serve command waits for Serve to be turned on. Each test sets up a
 * FakeTailscale, puts it into a status or serve state, runs its program through run with a clean
 * environment, and compares the exit code and both streams byte for byte. The last test also
 * checks that an interrupted serve left no configuration behind.
 */
#include "support/fake_tailscale.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>
#include <ostream>

namespace kelvane::testing {
namespace {

// The double's failure modes print what the real CLI prints, word for word: the application recognises
// these texts, so a double that drifted from them would let a broken recogniser pass.

struct CliRun {
    // Stays -1 when run gives up on a hung program, so any exit-code expectation then fails.
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
};

// Drops these three variables if the test runner happens to have them, so only the FakeTailscale
// object's own setup reaches the program; TAILSCALE_BE_CLI is set to 1 for every run.
QProcessEnvironment cliEnvironment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("FAKE_TAILSCALE_STATUS"));
    environment.remove(QStringLiteral("FAKE_TAILSCALE_SERVE"));
    environment.remove(QStringLiteral("FAKE_TAILSCALE_STATE_DIR"));
    environment.insert(QStringLiteral("TAILSCALE_BE_CLI"), QStringLiteral("1"));
    return environment;
}

CliRun run(const FakeTailscale& tailscale, const QStringList& arguments) {
    QProcess process;
    process.setProcessEnvironment(cliEnvironment());
    process.start(tailscale.program(), arguments);
    // A run gets 60 seconds; on time-out the program is killed and reaped and a default CliRun,
    // exit code -1 with empty streams, is returned.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

enum class ServeSetup { enabled, disabled };

// status is passed to setStatus, serve decides whether disableServe is called, and standardError
// is the exact expected text, including its trailing newline.
struct FailingModeCase {
    const char* name;
    const char* status;
    ServeSetup serve = ServeSetup::enabled;
    QStringList arguments;
    QByteArray standardError;
};

// Prints only the case name, so a failing case is reported by name rather than by its fields.
void PrintTo(const FailingModeCase& scenario, std::ostream* out) {
    *out << scenario.name;
}

class FakeTailscaleFailureTest : public ::testing::TestWithParam<FailingModeCase> {};

// Every failure mode must exit with 1 and print nothing on standard output; only the error text
// differs.
TEST_P(FakeTailscaleFailureTest, FailsWithTheRealProgramsWords) {
    FakeTailscale tailscale;
    tailscale.setStatus(QString::fromLatin1(GetParam().status));
    if (GetParam().serve == ServeSetup::disabled) {
        tailscale.disableServe();
    }
    const CliRun result = run(tailscale, GetParam().arguments);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.standardOutput, QByteArray());
    EXPECT_EQ(result.standardError, GetParam().standardError);
}

// Shared by several cases; both are defined before the suite that copies them into its cases.
const QStringList statusJson{QStringLiteral("status"), QStringLiteral("--json")};
const QStringList serveInBackground{QStringLiteral("serve"), QStringLiteral("--bg"), QStringLiteral("47821")};

// The last argument names each instance after its case, for example ServeForbidden, instead of a
// number.
INSTANTIATE_TEST_SUITE_P(
    Modes, FakeTailscaleFailureTest,
    ::testing::Values(
        FailingModeCase{
            .name = "DaemonDownOnMac",
            .status = "daemon-down",
            .arguments = statusJson,
            .standardError = "failed to connect to local Tailscale service; is Tailscale running?\n"},
        FailingModeCase{
            .name = "DaemonDownOnLinux",
            .status = "daemon-down-linux",
            .arguments = statusJson,
            .standardError = "failed to connect to local tailscaled; it doesn't appear to be running "
                             "(sudo systemctl start tailscaled ?)\n"},
        FailingModeCase{
            .name = "DaemonDownForServeToo",
            .status = "daemon-down-linux",
            .arguments = serveInBackground,
            .standardError = "failed to connect to local tailscaled; it doesn't appear to be running "
                             "(sudo systemctl start tailscaled ?)\n"},
        FailingModeCase{.name = "ServeForbidden",
                        .status = "running",
                        .serve = ServeSetup::disabled,
                        .arguments = serveInBackground,
                        .standardError = "Serve is not enabled on your tailnet.\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Unlike the failure modes, this one does not end: the test reads the output while the program is
// still running.
TEST(FakeTailscaleServeTest, ShowsTheAddressThatTurnsServeOnAndWaits) {
    const QByteArray expected = "\nServe is not enabled on your tailnet.\nTo enable, visit:\n\n"
                                "         https://login.tailscale.com/f/serve?node=nFakeN0de1CNTRL\n\n";
    FakeTailscale tailscale;
    tailscale.leaveServeNotEnabled();
    QProcess serve;
    serve.setProcessEnvironment(cliEnvironment());
    serve.start(tailscale.program(), serveInBackground);
    ASSERT_TRUE(serve.waitForStarted());
    QByteArray output;
    // Reads until at least the expected length has arrived or 30 seconds pass without data, so
    // short output fails the comparison instead of hanging the test.
    while (output.size() < expected.size() && serve.waitForReadyRead(30000)) {
        output += serve.readAllStandardOutput();
    }
    EXPECT_EQ(output, expected);
    // It is waiting for someone to turn Serve on, as the real CLI does: it has not ended by itself.
    EXPECT_EQ(serve.state(), QProcess::Running);
    // The program is killed and reaped before its standard error is checked, which must still be
    // empty.
    serve.kill();
    serve.waitForFinished();
    EXPECT_EQ(serve.readAllStandardError(), QByteArray());

    // Nothing was configured meanwhile.
    const CliRun status =
        run(tailscale, {QStringLiteral("serve"), QStringLiteral("status"), QStringLiteral("--json")});
    // An empty JSON object means the interrupted serve recorded no configuration.
    EXPECT_EQ(status.standardOutput, QByteArray("{}\n"));
}

} // namespace
} // namespace kelvane::testing
