/*
 * Tests how TailscaleCli::inspect turns one run of `tailscale status --json` into a
 * TailscaleSnapshot holding a state, login, tailnet, DNS name and message for the user. Most tests
 * point the CLI at a FakeTailscale whose named fixture or raw document decides what the tool
 * prints, then compare the whole snapshot with one built by the snapshot helper. Parameterised
 * suites cover the named fixtures, platform wording, hand-written JSON documents and malformed
 * output. Single tests cover the terminal audience, a 100 MiB document, a daemon that never
 * answers, and scripts that cannot start or exit non-zero.
 */
#include "platform/platform_values.h"
#include "support/fake_tailscale.h"
#include "support/process_group.h"
#include "support/tailscale_status_generator.h"
#include "support/temp_home.h"
#include "tailscale/tailscale_cli.h"

#include <QFile>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace kelvane {

// gtest finds printers by argument-dependent lookup, so this one lives beside TailscaleSnapshot.
static void PrintTo(const TailscaleSnapshot& s, std::ostream* os) {
    // An absent optional prints as the word absent and a present one prints in quotes, so a
    // failure message tells an empty QString ("") apart from a missing value.
    const auto text = [](const std::optional<QString>& value) {
        return value ? "\"" + value->toStdString() + "\"" : std::string("absent");
    };
    *os << "{state " << int(s.state) << ", login " << text(s.loginName) << ", tailnet " << text(s.tailnetName)
        << ", dns " << text(s.dnsName) << ", message " << text(s.message) << "}";
}

namespace {

using namespace std::chrono_literals;

// Builds a fresh TailscaleCli for each call so no state carries over between inspections; the
// macOS wording is the default because most cases expect the Mac messages.
TailscaleSnapshot inspect(const QStringList& candidates, const PlatformWords& words = macosWords()) {
    return TailscaleCli(candidates).inspect(words);
}

using State = TailscaleConnectionState;
using testing::FakeTailscale;

// Expected messages shared by many cases: signIn goes with needsSignIn snapshots, and notConnected
// goes with an unavailable state in macOS wording.
const QString signIn = QStringLiteral("Open Tailscale and sign in to your private network.");
const QString notConnected =
    QStringLiteral("Tailscale is installed but not connected. Open it to finish the macOS VPN setup.");

// The message comes second because every case states it, while login, tailnet and DNS default to
// absent; a DNS name that is present but empty must be passed as QString(), not nullopt.
TailscaleSnapshot snapshot(State state, std::optional<QString> message,
                           std::optional<QString> login = std::nullopt,
                           std::optional<QString> tailnet = std::nullopt,
                           std::optional<QString> dns = std::nullopt) {
    TailscaleSnapshot result;
    result.state = state;
    result.loginName = std::move(login);
    result.tailnetName = std::move(tailnet);
    result.dnsName = std::move(dns);
    result.message = std::move(message);
    return result;
}

// The fake's fixtures are Tailscale's own output for each situation.
struct FixtureCase {
    // Fixture name handed to FakeTailscale::setStatus; the name generator below also turns it into
    // the test's name.
    const char* status;
    TailscaleSnapshot expected;
};

void PrintTo(const FixtureCase& c, std::ostream* os) {
    *os << c.status;
}

class InspectionOfTailscaleStates : public ::testing::TestWithParam<FixtureCase> {};

// Besides the snapshot, the fake must record exactly one call with status and --json as its
// arguments, so inspection runs the tool only once.
TEST_P(InspectionOfTailscaleStates, MapsTheStateAndFillsTheTexts) {
    const FakeTailscale tailscale;
    tailscale.setStatus(QString::fromUtf8(GetParam().status));
    EXPECT_EQ(inspect(tailscale.candidates()), GetParam().expected);
    EXPECT_EQ(tailscale.calls(),
              (QList<FakeTailscale::Call>{
                  {{QStringLiteral("status"), QStringLiteral("--json")}, QStringLiteral("1")}}));
}

const QString zez = QStringLiteral("zez@example.com");
const QString macbook = QStringLiteral("zez-macbook.tail4cf9.ts.net");

// In running and stopped the login and tailnet fields expect the same fixture string. needs-login
// and no-state keep an empty DNS name, but logged-out leaves it absent.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, InspectionOfTailscaleStates,
    ::testing::Values(
        FixtureCase{"running", snapshot(State::connected, std::nullopt, zez, zez, macbook)},
        FixtureCase{"stopped", snapshot(State::unavailable, notConnected, zez, zez, macbook)},
        // Tailscale prints an empty DNS name for a node that is not signed in.
        FixtureCase{"needs-login",
                    snapshot(State::needsSignIn, signIn, std::nullopt, std::nullopt, QString())},
        FixtureCase{"no-state", snapshot(State::needsSignIn, signIn, std::nullopt, std::nullopt, QString())},
        FixtureCase{"logged-out", snapshot(State::needsSignIn, signIn)},
        // A stopped service is not a sign-in problem: the message says how each platform starts it.
        FixtureCase{
            "daemon-down",
            snapshot(State::unavailable,
                     QStringLiteral("Tailscale is not running on this Mac. Open Tailscale to start it, "
                                    "then choose Refresh Status."))},
        FixtureCase{"daemon-down-linux",
                    snapshot(State::unavailable,
                             QStringLiteral("Tailscale is not running on this computer. Start it with “sudo "
                                            "systemctl start tailscaled”, then choose Refresh Status."))}),
    [](const ::testing::TestParamInfo<FixtureCase>& info) {
        // Test names allow only letters, digits and underscores, so the dashes are removed:
        // daemon-down-linux becomes daemondownlinux.
        return QString::fromUtf8(info.param.status).remove(QLatin1Char('-')).toStdString();
    });

// In a terminal there is no Refresh Status to choose: the next step is kelvane-cli's.
TEST(InspectionForTheTerminal, AStoppedServiceSendsTheUserToKelvaneCliStatus) {
    const FakeTailscale tailscale;
    TailscaleCli cli(tailscale.candidates());
    // The audience set here stays for every later inspect on this CLI, while the words passed to
    // each call choose the platform sentence.
    cli.setAudience(Audience::terminal);

    // Both platform messages keep their platform's first sentence and change only the closing step
    // to the terminal command.
    tailscale.setStatus(QStringLiteral("daemon-down-linux"));
    EXPECT_EQ(cli.inspect(linuxWords()).message,
              QStringLiteral("Tailscale is not running on this computer. Start it with “sudo systemctl start "
                             "tailscaled”, then run `kelvane-cli status`."));
    tailscale.setStatus(QStringLiteral("daemon-down"));
    EXPECT_EQ(cli.inspect(macosWords()).message,
              QStringLiteral("Tailscale is not running on this Mac. Open Tailscale to start it, then run "
                             "`kelvane-cli status`."));
}

// What the user is told to do names the way Tailscale is set up on the platform.
struct PlatformWordsCase {
    // Names the generated test; the status field below decides whether the fake is used at all.
    const char* name;
    PlatformWords words;
    std::optional<const char*> status; // the fake's fixture; absent when no tool is installed
    TailscaleSnapshot expected;
};

void PrintTo(const PlatformWordsCase& c, std::ostream* os) {
    *os << c.name;
}

class InspectionInPlatformWords : public ::testing::TestWithParam<PlatformWordsCase> {};

TEST_P(InspectionInPlatformWords, TellsWhatToDoThere) {
    const FakeTailscale tailscale;
    // Without a fixture the fake is never configured, and the only candidate is a path that does
    // not exist, which inspection reports as notInstalled.
    if (GetParam().status) {
        tailscale.setStatus(QString::fromUtf8(*GetParam().status));
    }
    const QStringList candidates =
        GetParam().status ? tailscale.candidates() : QStringList{QStringLiteral("/nonexistent/tailscale")};
    EXPECT_EQ(inspect(candidates, GetParam().words), GetParam().expected);
}

// The stopped fixture still fills login, tailnet and DNS on both platforms; only the message
// changes with the words. When Tailscale is missing, the Mac text offers a download and the Linux
// text gives install steps.
INSTANTIATE_TEST_SUITE_P(
    Platforms, InspectionInPlatformWords,
    ::testing::Values(
        PlatformWordsCase{
            .name = "MacWithoutTailscale",
            .words = macosWords(),
            .status = std::nullopt,
            .expected =
                snapshot(State::notInstalled,
                         QStringLiteral("Kelvane can download Tailscale's signed Mac installer for you."))},
        PlatformWordsCase{.name = "LinuxWithoutTailscale",
                          .words = linuxWords(),
                          .status = std::nullopt,
                          .expected = snapshot(State::notInstalled,
                                               QStringLiteral("Install Tailscale from its download page for "
                                                              "Linux, then run “sudo tailscale up”."))},
        PlatformWordsCase{.name = "MacStopped",
                          .words = macosWords(),
                          .status = "stopped",
                          .expected = snapshot(State::unavailable, notConnected, zez, zez, macbook)},
        PlatformWordsCase{.name = "LinuxStopped",
                          .words = linuxWords(),
                          .status = "stopped",
                          .expected = snapshot(State::unavailable,
                                               QStringLiteral("Tailscale is installed but not connected. Run "
                                                              "“sudo tailscale up” to connect."),
                                               zez, zez, macbook)},
        PlatformWordsCase{
            .name = "LinuxNeedsLogin",
            .words = linuxWords(),
            .status = "needs-login",
            .expected = snapshot(State::needsSignIn, signIn, std::nullopt, std::nullopt, QString())}),
    [](const auto& info) { return std::string(info.param.name); });

// A raw status document fed to the fake instead of a named fixture, so each JSON member can be
// varied on its own.
struct DocumentCase {
    const char* name;
    QByteArray document;
    TailscaleSnapshot expected;
};

void PrintTo(const DocumentCase& c, std::ostream* os) {
    *os << c.name;
}

class InspectionOfDocuments : public ::testing::TestWithParam<DocumentCase> {};

// setStatusDocument makes the fake print these exact bytes, so the parser sees them unchanged.
TEST_P(InspectionOfDocuments, GivesTheSnapshot) {
    const FakeTailscale tailscale;
    tailscale.setStatusDocument(GetParam().document);
    EXPECT_EQ(inspect(tailscale.candidates()), GetParam().expected);
}

// BackendState is matched ignoring case: Running gives connected, NeedsLogin and NoState give
// needsSignIn, and any other word, an empty word or a missing member gives unavailable with the
// not-connected text. A trailing dot is dropped from DNSName (mac.ts.net. becomes mac.ts.net), and
// the texts are filled even when sign-in is needed.
INSTANTIATE_TEST_SUITE_P(
    StateWords, InspectionOfDocuments,
    ::testing::Values(
        DocumentCase{"RunningInCapitals", R"({"BackendState":"RUNNING"})",
                     snapshot(State::connected, std::nullopt)},
        DocumentCase{"NeedsLoginAnyCase", R"({"BackendState":"needsLOGIN"})",
                     snapshot(State::needsSignIn, signIn)},
        DocumentCase{"NoStateAnyCase", R"({"BackendState":"NOSTATE"})", snapshot(State::needsSignIn, signIn)},
        DocumentCase{"Starting", R"({"BackendState":"Starting"})",
                     snapshot(State::unavailable, notConnected)},
        DocumentCase{"EmptyWord", R"({"BackendState":""})", snapshot(State::unavailable, notConnected)},
        DocumentCase{"NoStateMember", R"({"Self":{"DNSName":"mac.ts.net."}})",
                     snapshot(State::unavailable, notConnected, std::nullopt, std::nullopt,
                              QStringLiteral("mac.ts.net"))},
        DocumentCase{"NeedsLoginStillFillsTexts",
                     R"({"BackendState":"NeedsLogin","Self":{"DNSName":"mac.ts.net.","UserID":5},
                         "CurrentTailnet":{"Name":"home"},"User":{"5":{"LoginName":"zez"}}})",
                     snapshot(State::needsSignIn, signIn, QStringLiteral("zez"), QStringLiteral("home"),
                              QStringLiteral("mac.ts.net"))}),
    [](const ::testing::TestParamInfo<DocumentCase>& info) { return info.param.name; });

// Appends members after a Running state; the comma is already there, so members must be non-empty
// with no trailing comma, e.g. running(R"("Self":{})") gives {"BackendState":"Running","Self":{}}.
QByteArray running(const char* members) {
    return QByteArray(R"({"BackendState":"Running",)") + members + "}";
}

// The login is found by writing Self.UserID in decimal and looking it up among the keys of User: 5
// finds "5" but not "05", and the largest unsigned 64-bit id still finds its entry. A missing id,
// entry or LoginName leaves the login absent without touching the state. DNSName loses every
// leading and trailing dot, so "..." gives an empty name, not an absent one.
INSTANTIATE_TEST_SUITE_P(
    Texts, InspectionOfDocuments,
    ::testing::Values(
        DocumentCase{
            "LoginFoundByDecimalUserID",
            running(R"("Self":{"UserID":5},"User":{"4":{"LoginName":"other"},"5":{"LoginName":"zez"}})"),
            snapshot(State::connected, std::nullopt, QStringLiteral("zez"))},
        DocumentCase{
            "LoginOfLargestUserID",
            running(
                R"("Self":{"UserID":18446744073709551615},"User":{"18446744073709551615":{"LoginName":"max"}})"),
            snapshot(State::connected, std::nullopt, QStringLiteral("max"))},
        DocumentCase{"NoEntryForTheUser", running(R"("Self":{"UserID":5},"User":{"6":{"LoginName":"zez"}})"),
                     snapshot(State::connected, std::nullopt)},
        DocumentCase{"EntryKeyWithLeadingZero",
                     running(R"("Self":{"UserID":5},"User":{"05":{"LoginName":"zez"}})"),
                     snapshot(State::connected, std::nullopt)},
        DocumentCase{"EntryWithoutLoginName",
                     running(R"("Self":{"UserID":5},"User":{"5":{"DisplayName":"Zez"}})"),
                     snapshot(State::connected, std::nullopt)},
        DocumentCase{"UsersWithoutSelf", running(R"("User":{"5":{"LoginName":"zez"}})"),
                     snapshot(State::connected, std::nullopt)},
        DocumentCase{
            "SelfWithoutUserID", running(R"("Self":{"DNSName":"a."},"User":{"0":{"LoginName":"zez"}})"),
            snapshot(State::connected, std::nullopt, std::nullopt, std::nullopt, QStringLiteral("a"))},
        DocumentCase{"TailnetWithoutName", running(R"("CurrentTailnet":{"MagicDNSSuffix":"x.ts.net"})"),
                     snapshot(State::connected, std::nullopt)},
        DocumentCase{"DotsTrimmedAtBothEnds", running(R"("Self":{"DNSName":"..mac.tail.ts.net.."})"),
                     snapshot(State::connected, std::nullopt, std::nullopt, std::nullopt,
                              QStringLiteral("mac.tail.ts.net"))},
        DocumentCase{"NameWithoutOuterDotsUnchanged", running(R"("Self":{"DNSName":"mac.tail.ts.net"})"),
                     snapshot(State::connected, std::nullopt, std::nullopt, std::nullopt,
                              QStringLiteral("mac.tail.ts.net"))},
        DocumentCase{"OnlyDotsGivesEmptyName", running(R"("Self":{"DNSName":"..."})"),
                     snapshot(State::connected, std::nullopt, std::nullopt, std::nullopt, QString())}),
    [](const ::testing::TestParamInfo<DocumentCase>& info) { return info.param.name; });

// Builds a Running document whose Peer member holds 100000 nested arrays; the decoder refuses it,
// and the case expects the same sign-in snapshot as any unreadable output.
std::string deeplyNested() {
    std::string json = R"({"BackendState":"Running","Peer":)";
    json.append(100000, '[');
    json.append(100000, ']');
    return json + "}";
}

// Generates a status document with the given number of peers; the LargeTailnet case expects the
// running fixture's login, tailnet and DNS, so the size of the peer list must not hide the node's
// own fields.
QByteArray generated(int peers) {
    testing::GeneratedTailnet tailnet;
    tailnet.peers = peers;
    const std::string text = testing::generateStatusDocument(tailnet);
    return QByteArray(text.data(), qsizetype(text.size()));
}

// Whatever the tool prints, inspection ends in a snapshot.
INSTANTIATE_TEST_SUITE_P(
    BadOutput, InspectionOfDocuments,
    ::testing::Values(
        DocumentCase{"Nothing", "", snapshot(State::needsSignIn, signIn)},
        DocumentCase{"Truncated", R"({"BackendState":"Running","Self":{"DNSName":"mac.)",
                     snapshot(State::needsSignIn, signIn)},
        DocumentCase{"UserMapOfStrings", running(R"("User":{"5":"zez@example.com"})"),
                     snapshot(State::needsSignIn, signIn)},
        DocumentCase{"PlainText", "Tailscale is stopped.\n", snapshot(State::needsSignIn, signIn)},
        // Read as text first, like every other command output: invalid bytes become U+FFFD.
        DocumentCase{
            "InvalidUTF8",
            "{\"BackendState\":\"Running\",\"CurrentTailnet\":{\"Name\":\"caf\xe9\"},\"X\":\"\xff\"}",
            snapshot(State::connected, std::nullopt, std::nullopt, QStringLiteral("caf\uFFFD"))},
        DocumentCase{"ByteOrderMark", "\xef\xbb\xbf{\"BackendState\":\"Running\"}",
                     snapshot(State::connected, std::nullopt)},
        // Nesting far beyond anything Tailscale prints is not a document the decoder takes.
        DocumentCase{"DeeplyNested", QByteArray::fromStdString(deeplyNested()),
                     snapshot(State::needsSignIn, signIn)},
        DocumentCase{"DeeplyNestedUnclosed",
                     QByteArray(R"({"BackendState":"Running","Peer":)") + QByteArray(100000, '['),
                     snapshot(State::needsSignIn, signIn)},
        DocumentCase{"LargeTailnet", generated(10000),
                     snapshot(State::connected, std::nullopt, zez, zez, macbook)}),
    [](const ::testing::TestParamInfo<DocumentCase>& info) { return info.param.name; });

// ru_maxrss is the highest resident size the process has reached so far, so a difference between
// two readings shows only growth past the earlier peak.
long peakResidentKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The document puts a 100 MiB string under Blob after the tailnet name, so the decoder has to read
// past it before the closing brace makes the document complete.
TEST(InspectionOfHugeOutput, HundredMegabytesEndInASnapshotWithoutExtraCopies) {
    const FakeTailscale tailscale;
    {
        // The inner scope closes the QFile, so every byte is written before the CLI starts the
        // fake.
        QFile document(tailscale.stateDirectory() + QStringLiteral("/status.json"));
        ASSERT_TRUE(document.open(QIODevice::WriteOnly));
        document.write(R"({"BackendState":"Running","CurrentTailnet":{"Name":"home"},"Blob":")");
        // 1 << 20 is 1048576 bytes, so 100 writes give a 104857600-byte string between the quotes.
        const QByteArray chunk(1 << 20, 'x');
        for (int i = 0; i < 100; ++i) {
            document.write(chunk);
        }
        document.write("\"}\n");
    }
    // Marked maybe_unused because the only check that reads it is compiled out under
    // AddressSanitizer.
    [[maybe_unused]] const long before = peakResidentKilobytes();
    EXPECT_EQ(inspect(tailscale.candidates()),
              snapshot(State::connected, std::nullopt, std::nullopt, QStringLiteral("home")));
#if !defined(__SANITIZE_ADDRESS__)
    // The pipe buffer and the bytes read from it; a UTF-16 copy of the output alone would add 200 MB. (The
    // peak is per process, so this only bites when the test runs first or alone.)
    EXPECT_LT(peakResidentKilobytes() - before, 260L * 1024);
#endif
}

// A daemon that never answers is there but not usable: signing in again would not help.
TEST(InspectionOfAHangingDaemon, IsUnavailableWithTheTimeLimitAsTheMessage) {
    // A 2 s status limit keeps the test short, and the expected message names that same limit.
    const FakeTailscale tailscale;
    tailscale.setStatus(QStringLiteral("hang"));
    EXPECT_EQ(TailscaleCli(tailscale.candidates(), {.status = 2s}).inspect(macosWords()),
              snapshot(State::unavailable, QStringLiteral("Tailscale did not answer within 2 seconds.")));
    // Exactly one tool process was started, and processGroupOutlives must find its whole process
    // group gone, so an inspection that times out leaves nothing running.
    ASSERT_EQ(tailscale.processIds().size(), 1);
    EXPECT_FALSE(testing::processGroupOutlives(pid_t(tailscale.processIds().first())));
}

// Fixture for the failure paths; it writes its own tailscale scripts into a temporary home instead
// of using the fake.
class InspectionFailures : public ::testing::Test {
protected:
    // Writes body as a script at bin/tailscale and returns it as the only candidate.
    QStringList tool(const QByteArray& body) {
        return {home.writeScript(QStringLiteral("bin/tailscale"), body)};
    }
    testing::TempHome home;
};

// Neither candidate can run: the first path does not exist and the second is a file written
// without execute permission, so the state is notInstalled and the Mac download offer is the
// message.
TEST_F(InspectionFailures, NoExecutableMeansNotInstalled) {
    const QStringList candidates = {home.path() + QStringLiteral("/bin/tailscale"),
                                    home.writeFile(QStringLiteral("sbin/tailscale"), "#!/bin/sh\n")};
    EXPECT_EQ(inspect(candidates),
              snapshot(State::notInstalled,
                       QStringLiteral("Kelvane can download Tailscale's signed Mac installer for you.")));
}

// The same file is inspected twice. Without execute permission it counts as not installed; once
// owner-executable, its interpreter path cannot start. A start failure gives needsSignIn with the
// start error's own description instead of the sign-in text, and no login, tailnet or DNS.
TEST_F(InspectionFailures, StartFailureDescriptionIsTheMessage) {
    const TailscaleSnapshot result =
        inspect({home.writeFile(QStringLiteral("bin/tailscale"), "#!/nonexistent/interpreter\n")});
    QFile::setPermissions(home.path() + QStringLiteral("/bin/tailscale"),
                          QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const TailscaleSnapshot started = inspect({home.path() + QStringLiteral("/bin/tailscale")});
    EXPECT_EQ(result.state, State::notInstalled); // not executable yet
    EXPECT_EQ(started.state, State::needsSignIn);
    ASSERT_TRUE(started.message);
    EXPECT_FALSE(started.message->isEmpty());
    EXPECT_NE(started.message, signIn);
    EXPECT_FALSE(started.loginName || started.tailnetName || started.dnsName);
}

// A non-zero exit ignores the Running document on standard output; the message is standard error
// with only its final line break dropped, so the line break inside it stays.
TEST_F(InspectionFailures, NonZeroExitShowsStandardErrorWithoutTheFinalLineBreak) {
    EXPECT_EQ(
        inspect(tool(
            "printf '{\"BackendState\":\"Running\"}'\nprintf 'first line\\nsecond line\\n' >&2\nexit 1\n")),
        snapshot(State::needsSignIn, QStringLiteral("first line\nsecond line")));
}

// With empty standard error, a non-zero exit falls back to the generic sign-in message even though
// standard output says Running.
TEST_F(InspectionFailures, NonZeroExitWithoutStandardErrorAsksToSignIn) {
    EXPECT_EQ(inspect(tool("printf '{\"BackendState\":\"Running\"}'\nexit 2\n")),
              snapshot(State::needsSignIn, signIn));
}

// A BackendState of 7 is not a string, so the document is unreadable even though the script exits
// 0; standard error becomes the message, with its spaces trimmed at both ends.
TEST_F(InspectionFailures, UnreadableDocumentShowsStandardErrorWhenThereIsOne) {
    EXPECT_EQ(inspect(tool("printf '{\"BackendState\":7}'\necho ' warning: client version mismatch ' >&2\n")),
              snapshot(State::needsSignIn, QStringLiteral("warning: client version mismatch")));
}

} // namespace
} // namespace kelvane
