/*
 * Drives waitForAgentHealth against a scripted local HTTP server or an unused port, checking when
 * it retries, when it gives up and what error it reports. RecordingSleeper replaces real waiting:
 * each pause is logged and a test's hook runs inside it, so a test can switch the server's answer
 * between attempts and later count pauses and requests. AgentHealthWait wraps one wait and turns a
 * CompanionError into its user-facing sentence. The parameterised cases show which answers count
 * as failed attempts and, when a job process id is supplied, that only an answer naming that
 * process is healthy.
 */
#include "platform/errors.h"
#include "service/agent_health.h"
#include "support/free_port.h"
#include "support/qt_print.h"
#include "support/scripted_http_server.h"
#include "support/task_wait.h"

#include <QCoro/QCoroTimer>
#include <functional>
#include <gtest/gtest.h>
#include <numeric>
#include <optional>
#include <vector>

namespace kelvane {
namespace {

using std::chrono::milliseconds;
using testing::ScriptedAnswer;
using testing::ScriptedHttpServer;

// Must equal the appVersion in healthy; previousRelease differs only in this value.
const QString expectedVersion = QStringLiteral("2");
const ScriptedAnswer healthy = ScriptedAnswer::respond(200, R"({"status":"ok","appVersion":"2"})");
const ScriptedAnswer previousRelease = ScriptedAnswer::respond(200, R"({"status":"ok","appVersion":"1"})");
const QString unhealthyMessage =
    QStringLiteral("The background companion did not answer its health check after restarting.");

// Records each pause and runs a test's hook in it, without really waiting; the event loop still turns.
class RecordingSleeper {
public:
    // The returned callable holds this, so the RecordingSleeper must outlive any wait that uses
    // it.
    Sleeper sleeper() {
        return [this](milliseconds pause) { return record(this, pause); };
    }

    std::vector<milliseconds> pauses;
    // Receives the 1-based number of the pause just recorded, so the first pause passes 1.
    std::function<void(int pauseNumber)> onPause;

private:
    // As a static coroutine taking self and pause as parameters, both are copied into its frame
    // and stay valid after the calling lambda is gone.
    static QCoro::Task<> record(RecordingSleeper* self, milliseconds pause) {
        self->pauses.push_back(pause);
        if (self->onPause) {
            self->onPause(static_cast<int>(self->pauses.size()));
        }
        // A zero-length sleep still suspends and returns to the event loop, letting the scripted
        // server handle connections between attempts.
        co_await QCoro::sleepFor(milliseconds(0));
    }
};

class AgentHealthWait : public ::testing::Test {
public:
    void configurePort(int port) { port_ = port; }

    // The error's sentence, or absent when the wait succeeded.
    std::optional<QString> wait() {
        try {
            // Only CompanionError becomes a result, so any other exception escapes and fails the
            // test.
            testing::waitForTask(waitForAgentHealth(port_, expectedVersion, sleeper.sleeper()));
            return std::nullopt;
        } catch (const CompanionError& error) {
            return error.userFacingDescription();
        }
    }

    RecordingSleeper sleeper;

private:
    int port_ = 0;
};

struct FailedAttempt {
    const char* name;
    std::optional<ScriptedAnswer> answer; // absent: nothing listens on the port yet
};

class AgentHealthFailedFirstAttempt : public AgentHealthWait,
                                      public ::testing::WithParamInterface<FailedAttempt> {};

// Each answer in the list below is one failed attempt: the hook installs the healthy answer during
// the first pause, so success follows after exactly one 500 ms pause.
TEST_P(AgentHealthFailedFirstAttempt, IsRetriedAfterOnePause) {
    const quint16 port = testing::freeLoopbackPort();
    configurePort(port);
    std::optional<ScriptedHttpServer> server;
    if (GetParam().answer) {
        server.emplace(port);
        server->answerWith(*GetParam().answer);
    }
    // Stays -1 if no pause happens, which then fails the count check below.
    int requestsBeforePause = -1;
    sleeper.onPause = [&](int) {
        // For ConnectionRefused no server exists until the first pause, so the first attempt finds
        // nothing listening.
        if (!server) {
            server.emplace(port);
        }
        requestsBeforePause = static_cast<int>(server->requests().size());
        server->answerWith(healthy);
    };

    EXPECT_EQ(wait(), std::nullopt);

    EXPECT_EQ(sleeper.pauses, std::vector<milliseconds>{milliseconds(500)});
    ASSERT_TRUE(server);
    // A server set up front has seen the first request (1); one created during the pause has seen
    // none (0).
    EXPECT_EQ(requestsBeforePause, GetParam().answer ? 1 : 0) << "the first attempt must reach the server";
    // At least one request follows the pause, the one that receives the healthy answer.
    EXPECT_GE(server->requests().size(), requestsBeforePause + 1);
}

// Together these show that only a 200 answer whose body is a JSON object with appVersion exactly
// the string "2" counts: a numeric 2, a trailing blank, an array, a bare string or a truncated
// body are all failures.
INSTANTIATE_TEST_SUITE_P(
    Answers, AgentHealthFailedFirstAttempt,
    ::testing::Values(FailedAttempt{"ConnectionRefused", std::nullopt},
                      FailedAttempt{"ServerErrorWithTheRightVersion",
                                    ScriptedAnswer::respond(500, R"({"appVersion":"2"})")},
                      FailedAttempt{"NotFound", ScriptedAnswer::respond(404, R"({"appVersion":"2"})")},
                      FailedAttempt{"PreviousRelease", previousRelease},
                      FailedAttempt{"EmptyBody", ScriptedAnswer::respond(200, "")},
                      FailedAttempt{"NotJson", ScriptedAnswer::respond(200, "appVersion: 2")},
                      FailedAttempt{"ArrayBody", ScriptedAnswer::respond(200, R"([{"appVersion":"2"}])")},
                      FailedAttempt{"BareString", ScriptedAnswer::respond(200, R"("2")")},
                      FailedAttempt{"NoAppVersion", ScriptedAnswer::respond(200, R"({"status":"ok"})")},
                      FailedAttempt{"NumericAppVersion", ScriptedAnswer::respond(200, R"({"appVersion":2})")},
                      FailedAttempt{"AppVersionWithBlank",
                                    ScriptedAnswer::respond(200, R"({"appVersion":"2 "})")},
                      FailedAttempt{"TruncatedBody", ScriptedAnswer::respond(200, R"({"appVersion":"2")")}),
    [](const ::testing::TestParamInfo<FailedAttempt>& info) { return info.param.name; });

// Qt retries a request by itself on a connection closed before any answer, so this case counts pauses,
// not requests.
TEST_F(AgentHealthWait, ConnectionClosedWithoutAnswerIsAFailedAttempt) {
    ScriptedHttpServer server;
    configurePort(server.port());
    server.answerWith(ScriptedAnswer::closeWithoutAnswer());
    sleeper.onPause = [&](int) { server.answerWith(healthy); };

    EXPECT_EQ(wait(), std::nullopt);
    EXPECT_EQ(sleeper.pauses, std::vector<milliseconds>{milliseconds(500)});
}

// The held request is dropped by the client after its timeout; the second request, sent after the
// pause, gets the healthy answer, giving two requests and one abandoned hold.
TEST_F(AgentHealthWait, TimedOutRequestIsAbandonedByTheClient) {
    ScriptedHttpServer server;
    configurePort(server.port());
    server.answerWith(ScriptedAnswer::holdWithoutAnswer());
    sleeper.onPause = [&](int) { server.answerWith(healthy); };

    EXPECT_EQ(wait(), std::nullopt);
    EXPECT_EQ(server.holdsAbandonedByClient(), 1);
    EXPECT_EQ(server.requests().size(), 2);
}

// Each attempt is followed by a pause, the last one included, and no request follows the 20th
// pause: 20 requests, 20 pauses, then the unhealthy error.
TEST_F(AgentHealthWait, PreviousReleaseOnEveryAttemptFailsAfterTwentyAttemptsAndPauses) {
    ScriptedHttpServer server;
    configurePort(server.port());
    server.answerWith(previousRelease);
    std::vector<int> requestsAtPause;
    sleeper.onPause = [&](int) { requestsAtPause.push_back(static_cast<int>(server.requests().size())); };

    EXPECT_EQ(wait(), unhealthyMessage);

    EXPECT_EQ(sleeper.pauses, std::vector<milliseconds>(20, milliseconds(500)));
    std::vector<int> oneRequestPerPause(20);
    std::iota(oneRequestPerPause.begin(), oneRequestPerPause.end(), 1);
    // requestsAtPause must read 1, 2, and so on up to 20, meaning exactly one request before each
    // pause.
    EXPECT_EQ(requestsAtPause, oneRequestPerPause);
    ASSERT_EQ(server.requests().size(), 20);
    const QByteArray host = "localhost:" + QByteArray::number(server.port());
    for (const testing::ReceivedRequest& request : server.requests()) {
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.target, "/api/health");
        // The Host header names localhost together with the server's port.
        EXPECT_EQ(request.headers.value("host"), host);
        EXPECT_EQ(request.headers.value("cache-control"), "no-cache") << "a cached answer must not count";
    }
}

// With nothing listening every attempt is refused, and the pause count stays at 20 as it does for
// wrong answers.
TEST_F(AgentHealthWait, NothingListeningFailsAfterTwentyPauses) {
    configurePort(testing::freeLoopbackPort());

    EXPECT_EQ(wait(), unhealthyMessage);
    EXPECT_EQ(sleeper.pauses, std::vector<milliseconds>(20, milliseconds(500)));
}

// Whatever else listens on the port may answer with our version; only the process launchd runs for our
// job counts.
struct ProcessCase {
    const char* name;
    QByteArray body;
    // Handed to the wait through JobProcessId; absent means launchd reports no running process for
    // the job.
    std::optional<qint64> jobProcessId;
    bool healthy;
    // Expected from AgentHealthError when the wait fails; not checked when healthy is true.
    bool anotherProcessAnswered;
};

void PrintTo(const ProcessCase& c, std::ostream* os) {
    *os << c.name;
}

class AgentHealthProcess : public ::testing::TestWithParam<ProcessCase> {};

TEST_P(AgentHealthProcess, CountsOnlyTheAnswerOfOurJob) {
    const ProcessCase& testCase = GetParam();
    ScriptedHttpServer server;
    server.answerWith(ScriptedAnswer::respond(200, testCase.body));
    RecordingSleeper sleeper;
    // The wait asks this callable for the job's process id, and it returns the case's value every
    // time.
    const JobProcessId jobProcessId = [&] { return testCase.jobProcessId; };
    std::optional<bool> anotherProcessAnswered;
    try {
        testing::waitForTask(
            waitForAgentHealth(server.port(), expectedVersion, sleeper.sleeper(), {}, jobProcessId));
    } catch (const AgentHealthError& error) {
        EXPECT_EQ(error.userFacingDescription(), unhealthyMessage);
        anotherProcessAnswered = error.anotherProcessAnswered();
    }
    // healthy must hold exactly when no error was caught.
    EXPECT_EQ(!anotherProcessAnswered.has_value(), testCase.healthy);
    if (anotherProcessAnswered) {
        EXPECT_EQ(*anotherProcessAnswered, testCase.anotherProcessAnswered);
    }
}

// Only OurJob succeeds, where pid is the number 4242 and matches the job. A different pid, a
// missing pid or a pid given as text all count as another process answering; with no job process
// the wait fails without blaming another process.
INSTANTIATE_TEST_SUITE_P(
    Answers, AgentHealthProcess,
    ::testing::Values(ProcessCase{.name = "OurJob",
                                  .body = R"({"status":"ok","appVersion":"2","pid":4242})",
                                  .jobProcessId = 4242,
                                  .healthy = true,
                                  .anotherProcessAnswered = false},
                      ProcessCase{.name = "AnotherProcess",
                                  .body = R"({"status":"ok","appVersion":"2","pid":999})",
                                  .jobProcessId = 4242,
                                  .healthy = false,
                                  .anotherProcessAnswered = true},
                      ProcessCase{.name = "NoProcessIdInTheAnswer",
                                  .body = R"({"status":"ok","appVersion":"2"})",
                                  .jobProcessId = 4242,
                                  .healthy = false,
                                  .anotherProcessAnswered = true},
                      ProcessCase{.name = "ProcessIdAsText",
                                  .body = R"({"status":"ok","appVersion":"2","pid":"4242"})",
                                  .jobProcessId = 4242,
                                  .healthy = false,
                                  .anotherProcessAnswered = true},
                      ProcessCase{.name = "LaunchdHasNoProcess",
                                  .body = R"({"status":"ok","appVersion":"2","pid":4242})",
                                  .jobProcessId = std::nullopt,
                                  .healthy = false,
                                  .anotherProcessAnswered = false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace kelvane
