/*
 * Tests readAppcast and newestUpdate on RSS feeds that use the sparkle namespace: a fixture feed
 * is checked field by field, small feeds built around item snippets test version choice and
 * skipped items, and malformed documents must raise UpdateError with a message for the user.
 */
#include "support/files.h"
#include "updates/appcast.h"
#include "updates/update_error.h"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

// KELVANE_SOURCE_DIR is a string literal joined to the path, so the fixture is read from the
// source tree.
QByteArray fixtureFeed() {
    return testing::readFile(QStringLiteral(KELVANE_SOURCE_DIR "/tests/updates/fixtures/appcast.xml"));
}

// The snippets are pasted unchanged between the channel tags of an rss root that declares the
// sparkle prefix, so a broken snippet breaks the whole document.
QByteArray feedWithItems(const QByteArray& items) {
    return R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle"><channel>)" +
           items + "</channel></rss>";
}

TEST(Appcast, ReadsEveryItemWithAnArchive) {
    const std::vector<UpdateItem> items = readAppcast(fixtureFeed());
    ASSERT_EQ(items.size(), 2u);

    EXPECT_EQ(items[0].version, QStringLiteral("2.1.0"));
    EXPECT_EQ(items[0].displayVersion, QStringLiteral("2.1.0"));
    EXPECT_EQ(items[0].archiveAddress,
              QUrl(QStringLiteral("https://updates.example/kelvane/Kelvane-2.1.0.tar.xz")));
    EXPECT_EQ(items[0].archiveLength, 1623452);
    EXPECT_EQ(items[0].edSignature,
              QStringLiteral("7cLALFUHSwvEJWSkV8aMreoBe4fhRa4FncC5NoThKxwThL6FDR7hTiPJh1fo2uag"
                             "nPogisnQsgFgq6mGkt2RBw=="));
    EXPECT_EQ(items[0].releaseNotesAddress,
              QUrl(QStringLiteral("https://updates.example/kelvane/2.1.0.html")));
    // The first item names a notes address and carries no notes text; the second is the reverse.
    EXPECT_TRUE(items[0].releaseNotesText.isEmpty());

    // Version and display version from the item's elements, notes from its description.
    EXPECT_EQ(items[1].version, QStringLiteral("2.0.3"));
    EXPECT_EQ(items[1].displayVersion, QStringLiteral("2.0.3 (spring)"));
    EXPECT_EQ(items[1].archiveLength, 1500000);
    EXPECT_TRUE(items[1].releaseNotesAddress.isEmpty());
    EXPECT_EQ(items[1].releaseNotesText,
              QStringLiteral("<h2>Fixes</h2><ul><li>Keep transfers resume after sleep.</li></ul>"));
}

TEST(Appcast, NewestLaterItemIsChosen) {
    const std::vector<UpdateItem> items = readAppcast(fixtureFeed());
    EXPECT_EQ(newestUpdate(items, QStringLiteral("2.0.0"))->version, QStringLiteral("2.1.0"));
    EXPECT_EQ(newestUpdate(items, QStringLiteral("2.0.10"))->version, QStringLiteral("2.1.0"));
    // 2.1 is not offered 2.1.0, so a missing trailing component does not make 2.1.0 count as
    // newer; 3.0 is past every item.
    EXPECT_FALSE(newestUpdate(items, QStringLiteral("2.1.0")).has_value());
    EXPECT_FALSE(newestUpdate(items, QStringLiteral("2.1")).has_value());
    EXPECT_FALSE(newestUpdate(items, QStringLiteral("3.0")).has_value());
}

TEST(Appcast, NewestIsChosenWhateverTheOrderOfTheFeed) {
    const std::vector<UpdateItem> items = readAppcast(feedWithItems(R"(
        <item><enclosure url="https://u.example/a" length="1" sparkle:version="1.9"/></item>
        <item><enclosure url="https://u.example/b" length="1" sparkle:version="1.10"/></item>
        <item><enclosure url="https://u.example/c" length="1" sparkle:version="1.10b2"/></item>)"));
    // 1.10 wins over 1.9, although it sorts lower as text, and over 1.10b2, so a suffix ranks
    // below the plain version; feed order plays no part.
    EXPECT_EQ(newestUpdate(items, QStringLiteral("1.0"))->version, QStringLiteral("1.10"));
}

struct SkippedItemCase {
    const char* name;
    QByteArray item;
};

class SkippedItem : public ::testing::TestWithParam<SkippedItemCase> {};

// The item under test comes first, so reading must continue past it; only the good item, version
// 5, may remain.
TEST_P(SkippedItem, IsLeftOutWhileTheOthersAreRead) {
    const std::vector<UpdateItem> items = readAppcast(feedWithItems(
        GetParam().item +
        R"(<item><enclosure url="https://u.example/ok.tar.gz" length="10" sparkle:version="5"/></item>)"));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].version, QStringLiteral("5"));
}

// Each row breaks one requirement: a non-blank version, an address that parses and is not a file
// address, a numeric length, an enclosure at all, and a version attribute in the sparkle
// namespace.
INSTANTIATE_TEST_SUITE_P(
    Items, SkippedItem,
    ::testing::Values(
        SkippedItemCase{"NoVersion",
                        R"(<item><enclosure url="https://u.example/a.tar.gz" length="10"/></item>)"},
        SkippedItemCase{
            "BlankVersion",
            R"(<item><enclosure url="https://u.example/a" length="10" sparkle:version="  "/></item>)"},
        SkippedItemCase{"NoAddress", R"(<item><enclosure length="10" sparkle:version="9"/></item>)"},
        SkippedItemCase{"NotAnAddress",
                        R"(<item><enclosure url="http://[" length="10" sparkle:version="9"/></item>)"},
        SkippedItemCase{
            "FileAddress",
            R"(<item><enclosure url="file:///etc/passwd" length="10" sparkle:version="9"/></item>)"},
        SkippedItemCase{"NoLength",
                        R"(<item><enclosure url="https://u.example/a" sparkle:version="9"/></item>)"},
        SkippedItemCase{
            "LengthNotANumber",
            R"(<item><enclosure url="https://u.example/a" length="ten" sparkle:version="9"/></item>)"},
        SkippedItemCase{"NoEnclosure", R"(<item><sparkle:version>9</sparkle:version></item>)"},
        // The version attribute must be in the appcast's namespace.
        SkippedItemCase{"VersionWithoutNamespace",
                        R"(<item><enclosure url="https://u.example/a" length="10" version="9"/></item>)"}),
    [](const auto& info) { return std::string(info.param.name); });

struct BrokenFeedCase {
    const char* name;
    QByteArray document;
    const char* messagePart;
};

class BrokenFeed : public ::testing::TestWithParam<BrokenFeedCase> {};

TEST_P(BrokenFeed, IsRefusedWithAClearMessage) {
    // FAIL inside the try reports that the feed was accepted; an exception of another type escapes
    // the catch and gtest counts it as a failure.
    try {
        readAppcast(GetParam().document);
        FAIL() << "the feed was accepted";
    } catch (const UpdateError& error) {
        EXPECT_TRUE(
            error.userFacingDescription().startsWith(QStringLiteral("The update feed could not be read: ")))
            << error.what();
        // what() goes to the failure message for diagnosis, while the checks look only at the
        // user-facing text.
        EXPECT_TRUE(error.userFacingDescription().contains(QString::fromUtf8(GetParam().messagePart)))
            << error.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Feeds, BrokenFeed,
    ::testing::Values(
        BrokenFeedCase{"Empty", "", "empty"}, BrokenFeedCase{"JsonInstead", R"({"items": []})", "line 1"},
        BrokenFeedCase{"HtmlErrorPage", "<html><body>Not Found</body></html>", "not an RSS document"},
        BrokenFeedCase{"Truncated", feedWithItems("<item>").chopped(10), "line"},
        BrokenFeedCase{"MismatchedTags", feedWithItems("<item></enclosure></item>"), "line"},
        BrokenFeedCase{"GarbageAfterTheRoot", feedWithItems("") + "<rss/>", "line"},
        BrokenFeedCase{"NoChannel", "<rss version=\"2.0\"></rss>", "no channel"},
        BrokenFeedCase{"UnboundPrefix", "<rss><channel><item><x:version>2</x:version></item></channel></rss>",
                       "line"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace kelvane
