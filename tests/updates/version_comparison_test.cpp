/*
 * Table-driven tests of compareVersions. Each VersionCase gives an older and a newer string and
 * checks the ordering both ways and the newer string against itself. Each SameCase checks two
 * strings compare equal in both directions. The tables fix the rules: digit runs compare as
 * numbers of any length, missing numeric parts count as zero, a letter part orders before the
 * plain release, and a hyphenated build suffix is ignored.
 */
#include "updates/version_comparison.h"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

// name becomes the gtest test suffix, so it may hold only letters, digits and underscores.
struct VersionCase {
    const char* name;
    const char* older;
    const char* newer;
};

class VersionOrder : public ::testing::TestWithParam<VersionCase> {};

TEST_P(VersionOrder, ComparesBothWays) {
    const QString older = QString::fromUtf8(GetParam().older);
    const QString newer = QString::fromUtf8(GetParam().newer);
    // Both orders are checked, so an ordering that is not antisymmetric fails.
    EXPECT_EQ(compareVersions(older, newer), std::strong_ordering::less);
    EXPECT_EQ(compareVersions(newer, older), std::strong_ordering::greater);
    EXPECT_EQ(compareVersions(newer, newer), std::strong_ordering::equal);
}

// In BeyondSixtyFourBits, both numbers exceed 2^64 (about 1.8 × 10^19), so digit runs cannot be
// compared as 64-bit integers.
INSTANTIATE_TEST_SUITE_P(
    Versions, VersionOrder,
    ::testing::Values(
        VersionCase{.name = "PatchLevel", .older = "2.0.9", .newer = "2.1.0"},
        VersionCase{.name = "DigitRunsAreNumbers", .older = "1.9", .newer = "1.10"},
        VersionCase{.name = "BetaNumbersAreNumbers", .older = "1.0b9", .newer = "1.0b10"},
        VersionCase{.name = "ReleaseAfterBeta", .older = "1.0b1", .newer = "1.0"},
        VersionCase{.name = "BetaAfterAlpha", .older = "1.0a3", .newer = "1.0b1"},
        VersionCase{.name = "ExtraNumberIsLater", .older = "1.0", .newer = "1.0.1"},
        VersionCase{.name = "NumberBeatsLetters", .older = "1.0rc1", .newer = "1.0.1"},
        VersionCase{.name = "PreReleaseOfLongerVersion", .older = "1.0.0b2", .newer = "1.0"},
        VersionCase{.name = "NumberBeatsSeparator", .older = "1..1", .newer = "1.1"},
        VersionCase{.name = "LeadingZeros", .older = "1.002", .newer = "1.3"},
        VersionCase{
            .name = "BeyondSixtyFourBits", .older = "99999999999999999999", .newer = "100000000000000000000"},
        VersionCase{.name = "EmptyIsOldest", .older = "", .newer = "0.1"},
        VersionCase{.name = "LetterPartAfterEqualStartIsOlder", .older = "1.0b", .newer = "1.0"},
        VersionCase{.name = "BuildNumberAfterEqualStartIsNewer", .older = "1.0", .newer = "1.0 (1234)"},
        VersionCase{.name = "PaddedBeforeTheSuffix", .older = "3.3.0b1", .newer = "3.3b2"},
        VersionCase{.name = "PaddedBeforeTheBuildNumber", .older = "3.3 (5847)", .newer = "3.3.1 (5800)"},
        VersionCase{.name = "BuildSuffixIgnored", .older = "1.5.4-fffffff", .newer = "1.5.5-0000000"}),
    [](const auto& info) { return std::string(info.param.name); });

// SameCase has no name, so gtest numbers these instances instead.
struct SameCase {
    const char* left;
    const char* right;
};

class SameVersion : public ::testing::TestWithParam<SameCase> {};

TEST_P(SameVersion, IsEqualBothWays) {
    const QString left = QString::fromUtf8(GetParam().left);
    const QString right = QString::fromUtf8(GetParam().right);
    EXPECT_EQ(compareVersions(left, right), std::strong_ordering::equal);
    EXPECT_EQ(compareVersions(right, left), std::strong_ordering::equal);
}

// 1.0-2 equals 1.0 and 1.5.5-335d3e2 equals 1.5.5-a655360, since the part after the hyphen is
// dropped.
INSTANTIATE_TEST_SUITE_P(Versions, SameVersion,
                         ::testing::Values(SameCase{"1.0", "1.0.0"}, SameCase{"2.1", "2.1.0.0"},
                                           SameCase{"1.01", "1.1"}, SameCase{"1.0-2", "1.0"},
                                           SameCase{"3.0b2", "3.0b2"},
                                           SameCase{"1.5.5-335d3e2", "1.5.5-a655360"},
                                           SameCase{"3.3b1", "3.3.0b1"},
                                           SameCase{"3.3 (5847)", "3.3.0 (5847)"}, SameCase{"-1", "-1"}));

} // namespace
} // namespace kelvane
