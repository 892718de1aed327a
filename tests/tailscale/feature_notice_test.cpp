/*
 * Tests findFeatureNotice, which scans tailscale output for the notice that a feature such as
 * Serve or Funnel is not enabled on the tailnet, and returns the feature name with the https
 * address that turns it on. A notice counts only once its address line has ended, so output that
 * is still arriving gives nothing. The error built from a notice is checked for its wording and
 * for handing the notice back.
 */
#include "tailscale/feature_notice.h"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

// An expected value of nullopt means the output does not yet hold a complete notice, or holds none
// at all.
struct NoticeCase {
    const char* name;
    QByteArray output;
    std::optional<FeatureNotice> expected;
};

void PrintTo(const NoticeCase& c, std::ostream* os) {
    *os << c.name;
}

class FeatureNoticeInOutput : public ::testing::TestWithParam<NoticeCase> {};

TEST_P(FeatureNoticeInOutput, GivesTheFeatureAndItsAddressOnceTheLineHasEnded) {
    // The output is given as raw bytes, exactly as a process would deliver it.
    EXPECT_EQ(findFeatureNotice(GetParam().output), GetParam().expected);
}

const QString serveAddress = QStringLiteral("https://login.tailscale.com/f/serve?node=nAbc123CNTRL");

// Without the is-not-enabled line the feature defaults to Serve. The address must follow the To
// enable, visit heading, use https, have a host and end in a line break, CRLF included; any other
// https address is ignored.
INSTANTIATE_TEST_SUITE_P(
    Tailscale, FeatureNoticeInOutput,
    ::testing::Values(
        NoticeCase{.name = "ServeAsTheCliFramesIt",
                   .output = "\nServe is not enabled on your tailnet.\nTo enable, visit:\n\n"
                             "         https://login.tailscale.com/f/serve?node=nAbc123CNTRL\n\n",
                   .expected = FeatureNotice{.feature = QStringLiteral("Serve"), .address = serveAddress}},
        NoticeCase{.name = "FunnelWithWindowsLineEnds",
                   .output = "Funnel is not enabled on your tailnet.\r\nTo enable, visit:\r\n\r\n"
                             "  https://login.tailscale.com/f/funnel?node=n1\r\n",
                   .expected = FeatureNotice{.feature = QStringLiteral("Funnel"),
                                             .address = QStringLiteral(
                                                 "https://login.tailscale.com/f/funnel?node=n1")}},
        NoticeCase{.name = "WithoutTheFeatureLineItIsServe",
                   .output = "To enable, visit:\n\n https://login.tailscale.com/f/serve?node=nAbc123CNTRL\n",
                   .expected = FeatureNotice{.feature = QStringLiteral("Serve"), .address = serveAddress}},
        NoticeCase{.name = "AddressStillArriving",
                   .output = "Serve is not enabled on your tailnet.\nTo enable, visit:\n\n"
                             "         https://login.tailscale.com/f/ser",
                   .expected = std::nullopt},
        NoticeCase{.name = "HeadingWithoutAddressYet",
                   .output = "Serve is not enabled on your tailnet.\nTo enable, visit:\n\n",
                   .expected = std::nullopt},
        NoticeCase{.name = "PlainHttpIsNotTaken",
                   .output = "To enable, visit:\n http://login.tailscale.com/f/serve\n",
                   .expected = std::nullopt},
        NoticeCase{.name = "AddressWithoutHostIsNotTaken",
                   .output = "To enable, visit:\n https://\n",
                   .expected = std::nullopt},
        NoticeCase{.name = "AnAddressElsewhereIsNotANotice",
                   .output = "Available within your tailnet:\n\nhttps://zez-macbook.tail4cf9.ts.net/\n",
                   .expected = std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The description puts the feature and address into one instruction that ends with Repair &
// Restart, and notice() returns the notice unchanged.
TEST(FeatureNotEnabledError, SaysWhereToTurnTheFeatureOnAndWhatToDoNext) {
    const TailscaleFeatureNotEnabledError error(
        FeatureNotice{.feature = QStringLiteral("Serve"), .address = serveAddress});
    EXPECT_EQ(
        error.userFacingDescription(),
        QStringLiteral("Tailscale Serve is not turned on for your tailnet yet. Open "
                       "https://login.tailscale.com/f/serve?node=nAbc123CNTRL to turn it on, then choose "
                       "Repair & Restart."));
    EXPECT_EQ(error.notice().address, serveAddress);
}

} // namespace
} // namespace kelvane
