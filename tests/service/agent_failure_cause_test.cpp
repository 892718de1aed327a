/*
 * Checks agentFailureCause, which reads an agent error log and picks the message explaining why
 * the current start attempt failed, or nothing. Each parameterised case writes its log bytes to a
 * file in a temporary home and compares the result with the expected cause; one further test
 * passes a path where no file exists. Log lines carry a millisecond time stamp and a prefix before
 * the message, and every stamp is judged against attemptStart.
 */
#include "service/agent_failure_cause.h"
#include "support/qt_print.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

// Lines stamped before this moment belong to earlier attempts and are ignored; OnlyEarlierAttempts
// uses a stamp one millisecond earlier.
const QDateTime attemptStart =
    QDateTime::fromString(QStringLiteral("2026-03-01T10:00:00.000Z"), Qt::ISODateWithMs);

struct CauseCase {
    const char* name;
    QByteArray log;
    std::optional<QString> cause;
};

// Lets gtest name a failing case by its name rather than dumping its fields.
void PrintTo(const CauseCase& c, std::ostream* os) {
    *os << c.name;
}

class AgentFailureCause : public ::testing::TestWithParam<CauseCase> {};

TEST_P(AgentFailureCause, IsTheLastMeaningfulLineOfThisAttempt) {
    const testing::TempHome home;
    const QString log = home.writeFile(QStringLiteral("agent.error.log"), GetParam().log);
    EXPECT_EQ(agentFailureCause(log, attemptStart), GetParam().cause);
}

// Read together: the last stamped line with a non-blank message wins; indented stack lines without
// a stamp are skipped; control characters do not survive, as the escape, bell, tab and return
// example shows; a 300-character message becomes 199 characters plus an ellipsis, 200 in all.
INSTANTIATE_TEST_SUITE_P(
    ErrorLog, AgentFailureCause,
    ::testing::Values(
        CauseCase{
            .name = "PortInUse",
            .log = "2026-03-01T10:00:00.512Z kelvane-agent: port 47821 on 127.0.0.1 is already in use\n",
            .cause = QStringLiteral("port 47821 on 127.0.0.1 is already in use")},
        CauseCase{.name = "LastOfSeveralAndBlankStampedLinesSkipped",
                  .log = "2026-03-01T10:00:01.000Z kelvane-agent: first\n"
                         "2026-03-01T10:00:02.000Z kelvane-agent: cannot read the configuration\n"
                         "2026-03-01T10:00:02.100Z kelvane-agent:    \n\n",
                  .cause = QStringLiteral("cannot read the configuration")},
        CauseCase{
            .name = "OnlyEarlierAttempts",
            .log = "2026-03-01T09:59:59.999Z kelvane-agent: port 47821 on 127.0.0.1 is already in use\n",
            .cause = std::nullopt},
        CauseCase{.name = "UnstampedLinesAreNeverTheCause",
                  .log = "2026-03-01T10:00:01.000Z kelvane-agent: cannot listen on 127.0.0.1:47821: EACCES\n"
                         "    at Server.listen (node:net:1234:5)\n",
                  .cause = QStringLiteral("cannot listen on 127.0.0.1:47821: EACCES")},
        CauseCase{.name = "ControlCharactersRemoved",
                  .log = "2026-03-01T10:00:01.000Z kelvane-agent: bad\x1b[31m name\x07 in\tconfig\r\n",
                  .cause = QStringLiteral("bad [31m name in config")},
        CauseCase{.name = "LongLineShortened",
                  .log = "2026-03-01T10:00:01.000Z kelvane-agent: " + QByteArray(300, 'x') + "\n",
                  .cause = QString(199, QLatin1Char('x')) + QStringLiteral("…")},
        CauseCase{.name = "EmptyLog", .log = "", .cause = std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// A missing log yields no cause rather than an error.
TEST(AgentFailureCauseWithoutLog, IsNothing) {
    const testing::TempHome home;
    EXPECT_EQ(agentFailureCause(home.path() + QStringLiteral("/missing.log"), attemptStart), std::nullopt);
}

} // namespace
} // namespace kelvane
