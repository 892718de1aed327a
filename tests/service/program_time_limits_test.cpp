/*
 * Checks the time limits runChildProcess enforces for launchctl and the gallery opener. A child
 * that never exits must be stopped, marked as timed out, and reported with a message naming the
 * program and its limit. The production limits and their messages are checked separately, with no
 * child started.
 */
#include "service/program_time_limits.h"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

using namespace std::chrono_literals;

struct ProgramCase {
    const char* name;
    TimeLimit limit;
    QString message;
};

void PrintTo(const ProgramCase& c, std::ostream* os) {
    *os << c.name;
}

class ProgramTimeLimit : public ::testing::TestWithParam<ProgramCase> {};

// exec replaces the shell with sleep, so the process the limit stops is the one that never
// answers.
TEST_P(ProgramTimeLimit, StopsAProgramThatNeverAnswersAndNamesIt) {
    const ProcessResult result =
        runChildProcess(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exec sleep 1000")},
                        GetParam().limit);
    // A 250 ms limit appears in the message as 0.25 seconds.
    EXPECT_TRUE(result.timedOut());
    EXPECT_EQ(result.error, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, ProgramTimeLimit,
    ::testing::Values(
        ProgramCase{.name = "Launchctl",
                    .limit = launchctlLimit(250ms),
                    .message = QStringLiteral("launchctl did not answer within 0.25 seconds.")},
        ProgramCase{.name = "GalleryOpener",
                    .limit = galleryOpenerLimit(250ms),
                    .message = QStringLiteral("The gallery opener did not answer within 0.25 seconds.")}),
    [](const auto& info) { return std::string(info.param.name); });

// Production limits: generous, and bootout's longer than the 20 seconds launchd may wait for the job.
TEST(ProgramTimeLimits, BootoutOutlastsTheJobsExitTimeOut) {
    // With default arguments, launchctlLimit uses launchctlTimeLimit and reports it as 15 seconds;
    // the gallery opener reports 30.
    EXPECT_GT(LaunchctlTimeLimits{}.bootout, 20s);
    EXPECT_EQ(launchctlLimit().duration, launchctlTimeLimit);
    EXPECT_EQ(launchctlLimit().expiredMessage, QStringLiteral("launchctl did not answer within 15 seconds."));
    EXPECT_EQ(galleryOpenerLimit().expiredMessage,
              QStringLiteral("The gallery opener did not answer within 30 seconds."));
}

} // namespace
} // namespace kelvane
