/*
 * Exercises the agent's server script as a real child process and checks what it answers, what it
 * logs and how it exits. The fixture writes a config file into a per-test temporary home. Agents
 * that should keep running are started through RunningAgent, which must see a health answer before
 * a test probes anything. Agents expected to quit on their own are run through runScript, and the
 * test inspects their exit. Parameterized suites cover request paths, stop signals, Host headers,
 * broken configs, port fallback and refused ports. Configs carry secretToken so that every body
 * and log can be checked for it.
 */
#include "agent/agent_script.h"
#include "support/free_port.h"
#include "support/http_probe.h"
#include "support/temp_home.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkInterface>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <ostream>
#include <signal.h>
#include <vector>

namespace kelvane::testing {
namespace {

using namespace std::chrono_literals;

// The port the agent is expected to use when the config gives no usable number; tests that rely on
// it skip when it is busy.
constexpr quint16 defaultAgentPort = 47821;
// Bounds both the wait for a first health answer and the wait for an exit after a signal (30000 ms
// at the waitForFinished call).
constexpr auto startDeadline = 30s;
// Written as accessToken into configs and then searched for in bodies and logs, where it must
// never appear.
const QByteArray secretToken = "tok-4f1d-never-shown";

// The host is inserted verbatim, so callers pass IPv6 addresses already in brackets.
QString healthUrl(const QString& host, quint16 port) {
    return QStringLiteral("http://%1:%2/api/health").arg(host).arg(port);
}

// Yields nullopt for an empty body, invalid JSON or a top-level array or scalar, so only an object
// body counts.
std::optional<QJsonObject> jsonObject(const QByteArray& body) {
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject()) {
        return std::nullopt;
    }
    return document.object();
}

// Every line the agent writes to its logs starts with an ISO 8601 time stamp in UTC.
::testing::AssertionResult everyLineIsTimeStamped(const QByteArray& log) {
    // Static so the pattern is compiled once; a line such as "2024-01-02T03:04:05.678Z
    // kelvane-agent: listening" matches, and the fraction of seconds is optional.
    static const QRegularExpression stamped(
        QStringLiteral(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?Z kelvane-agent: \S)"));
    // Trimming drops the final newline, which would otherwise leave an empty last element that
    // fails the match; a wholly empty log still yields one empty line and fails.
    const QList<QByteArray> lines = log.trimmed().split('\n');
    for (const QByteArray& line : lines) {
        if (!stamped.match(QString::fromUtf8(line)).hasMatch()) {
            return ::testing::AssertionFailure() << "no time stamp: " << line.constData();
        }
    }
    return ::testing::AssertionSuccess();
}

// The real agent as a child process, stopped with SIGTERM when the test ends. With a descriptor limit it
// runs as it would for a user whose limit is that low (macOS gives 256 by default).
class RunningAgent {
public:
    // Extends agentEnvironment() with the config path and version the agent reads, then starts the
    // runtime on server.mjs, either directly or through a shell that first lowers the descriptor
    // limit.
    RunningAgent(const QString& configPath, const QString& appVersion,
                 std::optional<int> descriptorLimit = std::nullopt) {
        QProcessEnvironment environment = agentEnvironment();
        environment.insert(QStringLiteral("KELVANE_CONFIG"), configPath);
        environment.insert(QStringLiteral("KELVANE_APP_VERSION"), appVersion);
        process_.setProcessEnvironment(environment);
        // The runtime and script path follow the -c string and become $0 and $1; the && means no
        // agent starts if ulimit fails.
        if (descriptorLimit) {
            // exec keeps the process id, so signals and the health answer's pid are the agent's own.
            process_.start(QStringLiteral("/bin/sh"),
                           {QStringLiteral("-c"),
                            QStringLiteral("ulimit -n %1 && exec \"$0\" \"$1\"").arg(*descriptorLimit),
                            agentRuntime(), agentScript(QStringLiteral("server.mjs"))});
        } else {
            process_.start(agentRuntime(), {agentScript(QStringLiteral("server.mjs"))});
        }
        // The result is not checked here; an agent that failed to start shows up as NotRunning in
        // waitUntilHealthy.
        process_.waitForStarted();
    }
    // Copies are deleted because each object owns one child process and signals it from its
    // destructor.
    RunningAgent(const RunningAgent&) = delete;
    RunningAgent& operator=(const RunningAgent&) = delete;
    // When a test already stopped the agent, the state is NotRunning and no second signal is sent.
    ~RunningAgent() { stop(SIGTERM); }

    // Waits until the agent answers its health check on `port`; false when it exited or never answered.
    bool waitUntilHealthy(quint16 port) {
        // Returning early spares the full 30 s deadline when the agent has already exited, for
        // example on a config error.
        if (process_.state() == QProcess::NotRunning) {
            return false;
        }
        // Polls the numeric loopback address, and only status 200 counts as healthy.
        return waitForHttpOk(healthUrl(QStringLiteral("127.0.0.1"), port), startDeadline).status == 200;
    }

    // Sends `signal` and waits for the exit; true when the agent exited normally with status 0.
    bool stop(int signal) {
        // ::kill is used so that any signal, such as SIGINT, can be sent to the agent's process
        // id.
        if (process_.state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(process_.processId()), signal);
            // If the agent outlives the deadline it is killed outright, and the stop counts as
            // failed.
            if (!process_.waitForFinished(
                    static_cast<int>(std::chrono::milliseconds(startDeadline).count()))) {
                process_.kill();
                process_.waitForFinished();
                return false;
            }
        }
        // A process ended by the signal's default action is a CrashExit, so true requires the
        // agent to catch the signal and exit with 0.
        return process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
    }

    // Reading drains QProcess's buffers, so a later call returns only output that arrived since.
    QByteArray allOutput() { return process_.readAllStandardOutput() + process_.readAllStandardError(); }
    QByteArray standardOutput() { return process_.readAllStandardOutput(); }
    qint64 processId() const { return process_.processId(); }

private:
    QProcess process_;
};

class AgentServerTest : public ::testing::Test {
protected:
    // Returns the path of the written file, which becomes KELVANE_CONFIG.
    QString writeConfig(const QJsonObject& config) const {
        return home.writeFile(QStringLiteral("gallery.config.json"), QJsonDocument(config).toJson());
    }
    QString writeConfigWithPort(quint16 port) const {
        // A port plus the secret token, so a leaked token would be caught in anything the agent
        // prints or serves.
        return writeConfig(QJsonObject{{"port", port}, {"accessToken", QString::fromLatin1(secretToken)}});
    }

    // Google Test builds a fresh fixture for each test, so every test gets its own temporary home.
    TempHome home;
};

TEST_F(AgentServerTest, ReportsTheAppVersionOnItsHealthCheckWithoutRevealingTheToken) {
    const quint16 port = freeLoopbackPort();
    ASSERT_NE(port, 0);
    // A prerelease version string checks that the value is passed through exactly as given.
    RunningAgent agent(writeConfigWithPort(port), QStringLiteral("3.1.4-beta.2"));
    ASSERT_TRUE(agent.waitUntilHealthy(port));

    // The application polls "localhost", not the numeric address.
    const HttpAnswer answer = httpGet(healthUrl(QStringLiteral("localhost"), port), 10s);
    ASSERT_EQ(answer.status, 200) << answer.body.constData();
    const std::optional<QJsonObject> health = jsonObject(answer.body);
    ASSERT_TRUE(health.has_value()) << answer.body.constData();
    EXPECT_EQ(health->value("appVersion"), QJsonValue(QStringLiteral("3.1.4-beta.2")));
    // The process id tells the application its own agent from another program on the port.
    EXPECT_EQ(health->value("pid"), QJsonValue(agent.processId()));
    EXPECT_FALSE(answer.body.contains(secretToken));

    // Stopping first lets waitForFinished collect all of the agent's output before it is read.
    EXPECT_TRUE(agent.stop(SIGTERM));
    const QByteArray output = agent.standardOutput();
    EXPECT_TRUE(output.contains("listening")) << output.constData();
    EXPECT_TRUE(everyLineIsTimeStamped(output));
    EXPECT_FALSE(output.contains(secretToken));
}

// Gathers every address that is neither loopback nor link-local, and expects none of them to
// answer on the agent's port.
TEST_F(AgentServerTest, ListensOnLoopbackOnly) {
    QList<QHostAddress> outside;
    for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
        if (!address.isLoopback() && !address.isLinkLocal()) {
            outside.append(address);
        }
    }
    if (outside.isEmpty()) {
        GTEST_SKIP() << "this machine has no address besides loopback";
    }
    const quint16 port = freeLoopbackPort();
    ASSERT_NE(port, 0);
    RunningAgent agent(writeConfigWithPort(port), QStringLiteral("1.0.0"));
    ASSERT_TRUE(agent.waitUntilHealthy(port));

    for (const QHostAddress& address : outside) {
        // IPv6 addresses need brackets in a URL, e.g. "[fd00::5]".
        const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                                 ? QStringLiteral("[%1]").arg(address.toString())
                                 : address.toString();
        // Status 0 is taken as no HTTP answer at all.
        EXPECT_EQ(httpGet(healthUrl(host, port), 5s).status, 0) << "answered on " << host.toStdString();
    }
}

// One request path and the status the agent must give it.
struct RouteCase {
    const char* name;
    const char* path;
    int status;
};

// Makes Google Test print the case name instead of the struct's raw bytes.
void PrintTo(const RouteCase& scenario, std::ostream* out) {
    *out << scenario.name;
}

class AgentRouteTest : public AgentServerTest, public ::testing::WithParamInterface<RouteCase> {};

// Whatever the status, the body must be a JSON object, so error answers are JSON too.
TEST_P(AgentRouteTest, AnswersOnlyTheHealthPathWithJson) {
    const quint16 port = freeLoopbackPort();
    ASSERT_NE(port, 0);
    RunningAgent agent(writeConfigWithPort(port), QStringLiteral("1.0.0"));
    ASSERT_TRUE(agent.waitUntilHealthy(port));

    const HttpAnswer answer =
        httpGet(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(QLatin1String(GetParam().path)), 10s);
    EXPECT_EQ(answer.status, GetParam().status);
    EXPECT_TRUE(jsonObject(answer.body).has_value()) << answer.body.constData();
}

// Only the exact lower-case path answers 200, and a query string does not change the route; the
// lambda names each case, e.g. .../TrailingSlash.
INSTANTIATE_TEST_SUITE_P(Paths, AgentRouteTest,
                         ::testing::Values(RouteCase{"Root", "/", 404}, RouteCase{"Api", "/api", 404},
                                           RouteCase{"TrailingSlash", "/api/health/", 404},
                                           RouteCase{"LongerName", "/api/healthz", 404},
                                           RouteCase{"UpperCase", "/API/HEALTH", 404},
                                           RouteCase{"Below", "/api/health/extra", 404},
                                           RouteCase{"WithQuery", "/api/health?probe=1", 200}),
                         [](const auto& info) { return std::string(info.param.name); });

class AgentSignalTest : public AgentServerTest, public ::testing::WithParamInterface<int> {};

// After a clean exit on the signal, the port must be free again, so the listening socket was
// closed.
TEST_P(AgentSignalTest, ShutsDownCleanly) {
    const quint16 port = freeLoopbackPort();
    ASSERT_NE(port, 0);
    RunningAgent agent(writeConfigWithPort(port), QStringLiteral("1.0.0"));
    ASSERT_TRUE(agent.waitUntilHealthy(port));

    EXPECT_TRUE(agent.stop(GetParam()));
    EXPECT_TRUE(loopbackPortIsFree(port));
}

// Case names must be plain identifiers, so the signal numbers are mapped to Term and Int.
INSTANTIATE_TEST_SUITE_P(Signals, AgentSignalTest, ::testing::Values(SIGTERM, SIGINT), [](const auto& info) {
    return std::string(info.param == SIGTERM ? "Term" : "Int");
});

// A QTcpServer bound to port 0 takes a loopback port chosen by the system, and the agent is then
// configured to use that same port.
TEST_F(AgentServerTest, ExitsWithAReasonWhenItsPortIsTaken) {
    QTcpServer occupant;
    ASSERT_TRUE(occupant.listen(QHostAddress::LocalHost, 0));
    QProcessEnvironment environment = agentEnvironment();
    environment.insert(QStringLiteral("KELVANE_CONFIG"), writeConfigWithPort(occupant.serverPort()));
    environment.insert(QStringLiteral("KELVANE_APP_VERSION"), QStringLiteral("1.0.0"));

    // runScript is used rather than RunningAgent because the agent is expected to exit without
    // being signalled.
    const ScriptExit exit = runScript(agentScript(QStringLiteral("server.mjs")), {}, environment);
    ASSERT_TRUE(exit.exitedNormally) << "the agent did not exit by itself";
    EXPECT_NE(exit.exitCode, 0);
    EXPECT_TRUE(isOneLineReason(exit.standardError));
    EXPECT_TRUE(everyLineIsTimeStamped(exit.standardError));
    // The message must name both the port and the loopback address it tried.
    EXPECT_TRUE(exit.standardError.contains("port " + QByteArray::number(occupant.serverPort()) +
                                            " on 127.0.0.1 is already in use"))
        << exit.standardError.constData();
}

// The status line of one request sent as raw bytes, so that its Host header is exactly the test's; 0 when
// no answer arrived.
int rawRequestStatus(quint16 port, const QByteArray& request) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(10000)) {
        return 0;
    }
    socket.write(request);
    QByteArray answer;
    // Stops as soon as a CRLF has arrived, or when 10 s pass with no new bytes.
    while (!answer.contains("\r\n") && socket.waitForReadyRead(10000)) {
        answer += socket.readAll();
    }
    const QList<QByteArray> statusLine = answer.left(answer.indexOf("\r\n")).split(' ');
    // For "HTTP/1.1 421 Misdirected Request" the split gives "HTTP/1.1", "421", ..., so 421 is
    // returned; anything not starting with HTTP/ gives 0.
    return statusLine.size() >= 2 && statusLine[0].startsWith("HTTP/") ? statusLine[1].toInt() : 0;
}

// One Host header variant, the status the agent must answer, and the protocol version on the
// request line.
struct HostCase {
    const char* name;
    std::optional<QByteArray> host; // "{port}" stands for the agent's port; nullopt sends no Host header
    int status;
    QByteArray version = "HTTP/1.1";
};

void PrintTo(const HostCase& scenario, std::ostream* out) {
    *out << scenario.name;
}

class AgentHostTest : public AgentServerTest, public ::testing::WithParamInterface<HostCase> {};

// A web page that resolves a name of its own to 127.0.0.1 reaches the port with that name as the host.
TEST_P(AgentHostTest, AnswersOnlyRequestsAddressedToTheLoopbackHost) {
    const quint16 port = freeLoopbackPort();
    ASSERT_NE(port, 0);
    RunningAgent agent(writeConfigWithPort(port), QStringLiteral("1.0.0"));
    ASSERT_TRUE(agent.waitUntilHealthy(port));

    QByteArray request = "GET /api/health " + GetParam().version + "\r\n";
    if (GetParam().host) {
        request +=
            "Host: " + QByteArray(*GetParam().host).replace("{port}", QByteArray::number(port)) + "\r\n";
    }
    // Asks the agent to close the connection after answering, and ends the request head with a
    // blank line.
    request += "Connection: close\r\n\r\n";
    EXPECT_EQ(rawRequestStatus(port, request), GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, AgentHostTest,
    ::testing::Values(
        HostCase{.name = "Localhost", .host = "localhost:{port}", .status = 200},
        HostCase{.name = "LoopbackAddress", .host = "127.0.0.1:{port}", .status = 200},
        HostCase{.name = "NameInCapitals", .host = "LocalHost:{port}", .status = 200},
        HostCase{.name = "ForeignName", .host = "photos.attacker.example:{port}", .status = 421},
        HostCase{.name = "NameEndingInLocalhost", .host = "evil-localhost:{port}", .status = 421},
        HostCase{.name = "LocalhostSubdomain", .host = "localhost.attacker.example:{port}", .status = 421},
        HostCase{.name = "TextAfterThePort", .host = "127.0.0.1:{port}.attacker.example", .status = 421},
        HostCase{.name = "WithoutPort", .host = "localhost", .status = 421},
        HostCase{.name = "OtherPort", .host = "localhost:1", .status = 421},
        HostCase{.name = "Ipv6Loopback", .host = "[::1]:{port}", .status = 421},
        HostCase{.name = "Empty", .host = "", .status = 421},
        HostCase{.name = "ForwardedByTailscaleServe", .host = "zez-macbook.tail4cf9.ts.net", .status = 200},
        HostCase{.name = "TailnetNameWithPort", .host = "zez-macbook.tail4cf9.ts.net:443", .status = 200},
        HostCase{.name = "TsNetInsideAnotherName", .host = "zez.ts.net.attacker.example", .status = 421},
        HostCase{.name = "NameEndingInTsNet", .host = "attacker-ts.net", .status = 421},
        HostCase{.name = "BareTsNet", .host = "ts.net", .status = 421},
        HostCase{.name = "Http10WithoutHost", .host = std::nullopt, .status = 421, .version = "HTTP/1.0"}),
    [](const auto& info) { return std::string(info.param.name); });

// A client that opens a connection and sends its request head a little at a time, never finishing it.
std::unique_ptr<QTcpSocket> slowClient(quint16 port) {
    // Sends the request line and Host header but never the blank line that ends the head, so the
    // agent keeps waiting for more.
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QHostAddress::LocalHost, port);
    // The socket is returned even when the connection failed; callers check its state if they need
    // to.
    if (socket->waitForConnected(10000)) {
        socket->write("GET /api/health HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\n");
        socket->waitForBytesWritten(10000);
    }
    return socket;
}

TEST_F(AgentServerTest, KeepsAnsweringItsHealthCheckWhileSlowClientsHoldConnections) {
    // 400 held connections against a limit of 256 descriptors puts more open connections at the
    // agent than its descriptor limit allows.
    constexpr int descriptorLimit = 256;
    constexpr int slowClients = 400;
    const quint16 port = freeLoopbackPort();
    ASSERT_NE(port, 0);
    // Passing the limit starts the agent through the shell, with ulimit -n 256 in effect.
    RunningAgent agent(writeConfigWithPort(port), QStringLiteral("1.0.0"), descriptorLimit);
    ASSERT_TRUE(agent.waitUntilHealthy(port)) << agent.allOutput().constData();

    // Keeping the sockets alive in the vector holds every connection open until the test ends.
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < slowClients; ++i) {
        clients.push_back(slowClient(port));
    }
    // Not a retry loop: the first check after the crowd arrived must be answered.
    const HttpAnswer answer = httpGet(healthUrl(QStringLiteral("127.0.0.1"), port), 10s);
    EXPECT_EQ(answer.status, 200) << agent.allOutput().constData();
}

TEST_F(AgentServerTest, ClosesAClientThatNeverFinishesItsRequestHead) {
    const quint16 port = freeLoopbackPort();
    ASSERT_NE(port, 0);
    RunningAgent agent(writeConfigWithPort(port), QStringLiteral("1.0.0"));
    ASSERT_TRUE(agent.waitUntilHealthy(port));

    const std::unique_ptr<QTcpSocket> client = slowClient(port);
    // Checks that the head really reached the agent over a live connection before measuring how
    // long the agent keeps it.
    ASSERT_EQ(client->state(), QAbstractSocket::ConnectedState);
    // The agent gives a request head a few seconds; this waits far longer than that, yet far less than
    // the minute a client could hold a connection before.
    EXPECT_TRUE(client->state() == QAbstractSocket::UnconnectedState || client->waitForDisconnected(30000));
}

// How each config-error case sets KELVANE_CONFIG: not at all, to a missing path, to a directory,
// or to a file with the given contents.
enum class ConfigSetup { NoVariable, MissingFile, Directory, Contents };

// contents is used only by Contents cases, and reasonFragment must appear in the agent's error
// output.
struct ConfigErrorCase {
    const char* name;
    ConfigSetup setup;
    QByteArray contents;
    const char* reasonFragment;
};

void PrintTo(const ConfigErrorCase& scenario, std::ostream* out) {
    *out << scenario.name;
}

class AgentConfigErrorTest : public AgentServerTest, public ::testing::WithParamInterface<ConfigErrorCase> {};

// Each broken config must end the agent with a non-zero code and one time-stamped line that names
// the problem and holds no token.
TEST_P(AgentConfigErrorTest, ExitsWithAOneLineReason) {
    const ConfigErrorCase& scenario = GetParam();
    QProcessEnvironment environment = agentEnvironment();
    environment.insert(QStringLiteral("KELVANE_APP_VERSION"), QStringLiteral("1.0.0"));
    switch (scenario.setup) {
    case ConfigSetup::NoVariable:
        break;
    case ConfigSetup::MissingFile:
        // A path inside the temporary home that is never created.
        environment.insert(QStringLiteral("KELVANE_CONFIG"), home.path() + QStringLiteral("/absent.json"));
        break;
    case ConfigSetup::Directory:
        // The home directory itself, which exists but cannot be read as a file.
        environment.insert(QStringLiteral("KELVANE_CONFIG"), home.path());
        break;
    case ConfigSetup::Contents:
        environment.insert(QStringLiteral("KELVANE_CONFIG"),
                           home.writeFile(QStringLiteral("gallery.config.json"), scenario.contents));
        break;
    }

    const ScriptExit exit = runScript(agentScript(QStringLiteral("server.mjs")), {}, environment);
    ASSERT_TRUE(exit.exitedNormally) << "the agent did not exit by itself";
    EXPECT_NE(exit.exitCode, 0);
    EXPECT_TRUE(isOneLineReason(exit.standardError));
    EXPECT_TRUE(exit.standardError.contains(scenario.reasonFragment)) << exit.standardError.constData();
    EXPECT_TRUE(everyLineIsTimeStamped(exit.standardError));
    EXPECT_FALSE(exit.standardError.contains(secretToken));
}

// Truncated, Array and String embed the token so the leak check has something to catch.
INSTANTIATE_TEST_SUITE_P(
    Configurations, AgentConfigErrorTest,
    ::testing::Values(ConfigErrorCase{"NoVariable", ConfigSetup::NoVariable, {}, "KELVANE_CONFIG"},
                      ConfigErrorCase{"MissingFile", ConfigSetup::MissingFile, {}, "cannot read"},
                      ConfigErrorCase{"Directory", ConfigSetup::Directory, {}, "cannot read"},
                      ConfigErrorCase{"Empty", ConfigSetup::Contents, "", "not valid JSON"},
                      ConfigErrorCase{"Truncated", ConfigSetup::Contents,
                                      "{\"accessToken\": \"" + secretToken + "\",", "not valid JSON"},
                      ConfigErrorCase{"Array", ConfigSetup::Contents,
                                      "[{\"accessToken\": \"" + secretToken + "\"}]", "not a JSON object"},
                      ConfigErrorCase{"Null", ConfigSetup::Contents, "null", "not a JSON object"},
                      ConfigErrorCase{"String", ConfigSetup::Contents, "\"" + secretToken + "\"",
                                      "not a JSON object"}),
    [](const auto& info) { return std::string(info.param.name); });

// A port value the agent should ignore and replace with the default instead of refusing.
struct UnusablePortCase {
    const char* name;
    QJsonValue port; // Undefined: no "port" key at all
};

void PrintTo(const UnusablePortCase& scenario, std::ostream* out) {
    *out << scenario.name;
}

class AgentDefaultPortTest : public AgentServerTest,
                             public ::testing::WithParamInterface<UnusablePortCase> {};

// Skips rather than fails when the default port is taken, since the agent could not bind it
// anyway.
TEST_P(AgentDefaultPortTest, FallsBackToTheDefaultPort) {
    if (!loopbackPortIsFree(defaultAgentPort)) {
        GTEST_SKIP() << "port " << defaultAgentPort << " is in use on this machine";
    }
    // The config carries no accessToken, only a name and possibly a port.
    QJsonObject config{{"name", "Test Mac"}};
    // Undefined stands for a config without any port key, so nothing is inserted.
    if (!GetParam().port.isUndefined()) {
        config.insert("port", GetParam().port);
    }
    RunningAgent agent(writeConfig(config), QStringLiteral("2.0.0"));
    ASSERT_TRUE(agent.waitUntilHealthy(defaultAgentPort)) << agent.allOutput().constData();
    const std::optional<QJsonObject> health =
        jsonObject(httpGet(healthUrl(QStringLiteral("127.0.0.1"), defaultAgentPort), 10s).body);
    ASSERT_TRUE(health.has_value());
    EXPECT_EQ(health->value("appVersion"), QJsonValue(QStringLiteral("2.0.0")));
    EXPECT_TRUE(agent.stop(SIGTERM));
}

// Text, null, a boolean and a fraction all fall back to 47821, whereas whole numbers out of range
// are refused.
INSTANTIATE_TEST_SUITE_P(Ports, AgentDefaultPortTest,
                         ::testing::Values(UnusablePortCase{"Missing", QJsonValue(QJsonValue::Undefined)},
                                           UnusablePortCase{"Text", QJsonValue("47822")},
                                           UnusablePortCase{"Null", QJsonValue(QJsonValue::Null)},
                                           UnusablePortCase{"Boolean", QJsonValue(true)},
                                           UnusablePortCase{"Fraction", QJsonValue(47822.5)}),
                         [](const auto& info) { return std::string(info.param.name); });

// A whole-number port the agent must refuse, written as raw JSON text so forms like -0, 7e4 and
// 1e20 reach the agent exactly as written.
struct RefusedPortCase {
    const char* name;
    QByteArray port; // the member's JSON text, exactly as written in the file
    const char* reasonFragment;
};

void PrintTo(const RefusedPortCase& scenario, std::ostream* out) {
    *out << scenario.name;
}

class AgentRefusedPortTest : public AgentServerTest, public ::testing::WithParamInterface<RefusedPortCase> {};

// The application polls the configured whole number, so an agent listening anywhere else would never be
// found healthy; it must say why it cannot start instead.
TEST_P(AgentRefusedPortTest, ExitsWithAOneLineReason) {
    // The config is built as text, so the port member keeps the exact spelling from the case.
    QProcessEnvironment environment = agentEnvironment();
    environment.insert(QStringLiteral("KELVANE_APP_VERSION"), QStringLiteral("1.0.0"));
    environment.insert(
        QStringLiteral("KELVANE_CONFIG"),
        home.writeFile(QStringLiteral("gallery.config.json"),
                       "{\"accessToken\": \"" + secretToken + "\", \"port\": " + GetParam().port + "}"));

    const ScriptExit exit = runScript(agentScript(QStringLiteral("server.mjs")), {}, environment);
    ASSERT_TRUE(exit.exitedNormally) << "the agent did not exit by itself";
    EXPECT_NE(exit.exitCode, 0);
    EXPECT_TRUE(isOneLineReason(exit.standardError));
    EXPECT_TRUE(exit.standardError.contains(GetParam().reasonFragment)) << exit.standardError.constData();
    EXPECT_TRUE(exit.standardError.contains("between 1 and 65535")) << exit.standardError.constData();
    EXPECT_FALSE(exit.standardError.contains(secretToken));
    // Nothing may be printed as listening, so the agent refuses before it opens any socket.
    EXPECT_FALSE(exit.standardOutput.contains("listening")) << exit.standardOutput.constData();
}

// The reported number is the parsed value: -0 gives "port 0 ", 7e4 gives "port 70000 " and 1e20 is
// written out in full; the trailing space marks where the number must end.
INSTANTIATE_TEST_SUITE_P(Ports, AgentRefusedPortTest,
                         ::testing::Values(RefusedPortCase{"Zero", "0", "port 0 "},
                                           RefusedPortCase{"NegativeZero", "-0", "port 0 "},
                                           RefusedPortCase{"Negative", "-1", "port -1 "},
                                           RefusedPortCase{"JustAboveTheRange", "65536", "port 65536 "},
                                           RefusedPortCase{"FarAboveTheRange", "70000", "port 70000 "},
                                           RefusedPortCase{"WholeNumberInExponentForm", "7e4", "port 70000 "},
                                           RefusedPortCase{"BeyondSafeIntegers", "1e20",
                                                           "port 100000000000000000000 "}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace kelvane::testing
