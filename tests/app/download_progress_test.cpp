/*
 * Tests completedSteps, which turns bytes received and a total into filled bar steps. Results
 * round down and never go above the step count. They stay exact with totals near 2^41 bytes, and
 * there is no result when the total is unknown or zero.
 */
#include "app/download_progress.h"

#include <gtest/gtest.h>

namespace kelvane::testing {
namespace {

struct ProgressRow {
    const char* name;
    qint64 received;
    qint64 total;
    int steps;
    // nullopt where no fraction can be computed.
    std::optional<int> expected;
};

class CompletedSteps : public ::testing::TestWithParam<ProgressRow> {};

TEST_P(CompletedSteps, StayWithinTheBar) {
    const ProgressRow& row = GetParam();
    // For example, 2 of 3 at 100 steps gives 66, and 250 of 100 is held at 1000.
    EXPECT_EQ(completedSteps(row.received, row.total, row.steps), row.expected);
}

// Row names become test names, and the large row, 2^40 of 2^41 bytes, must still give exactly half
// of 1000.
INSTANTIATE_TEST_SUITE_P(
    Download, CompletedSteps,
    ::testing::Values(
        ProgressRow{.name = "Half", .received = 50, .total = 100, .steps = 1000, .expected = 500},
        ProgressRow{.name = "RoundsDown", .received = 2, .total = 3, .steps = 100, .expected = 66},
        ProgressRow{.name = "Done", .received = 100, .total = 100, .steps = 30, .expected = 30},
        ProgressRow{
            .name = "MoreThanAnnounced", .received = 250, .total = 100, .steps = 1000, .expected = 1000},
        ProgressRow{.name = "LargeDownloadDoesNotOverflow",
                    .received = qint64{1} << 40,
                    .total = qint64{1} << 41,
                    .steps = 1000,
                    .expected = 500},
        ProgressRow{
            .name = "TotalUnknown", .received = 10, .total = -1, .steps = 1000, .expected = std::nullopt},
        ProgressRow{.name = "TotalZero", .received = 0, .total = 0, .steps = 1000, .expected = std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace kelvane::testing
