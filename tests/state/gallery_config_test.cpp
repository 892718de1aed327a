/*
 * Tests writing and reading the gallery configuration. It covers the text form of the defaults,
 * pretty printing with sorted keys, and the refusal of values JSON cannot hold, which leaves the
 * file untouched. It checks that unknown keys survive a read-change-write cycle, and which error
 * each unreadable file raises. readFolderSummaries' descriptions are also checked. The local
 * GalleryConfigFile fixture starts each test with a file holding "{}\n" in a temporary home.
 */
#include "platform/errors.h"
#include "state/gallery_config.h"
#include "support/files.h"
#include "support/temp_home.h"

#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <limits>

namespace kelvane {
namespace {

class GalleryConfigFile : public ::testing::Test {
protected:
    testing::TempHome home;
    // This is initialised after home because of declaration order, and it creates the starting
    // file that later reads and writes use.
    QString path = home.writeFile(QStringLiteral("Kelvane/gallery.config.json"), "{}\n");

    // A fixed home folder makes the derived cooking and keep paths predictable; with no computer
    // name, the expected name is "Kelvane Mac".
    nlohmann::json defaults() const {
        return defaultGalleryConfig(DefaultConfigInputs{.homeDirectory = QStringLiteral("/Users/zez"),
                                                        .computerName = std::nullopt,
                                                        .peerId = newPeerId(),
                                                        .origins = productWebOrigins()});
    }
};

TEST_F(GalleryConfigFile, NewFileHasTheSeventeenDefaultsInTheirTextForm) {
    writeGalleryConfig(path, defaults());
    const QByteArray bytes = testing::readFile(path);

    const nlohmann::json written = nlohmann::json::parse(bytes.toStdString());
    EXPECT_EQ(written.size(), 17u);
    EXPECT_EQ(written.at("port"), 47821);
    EXPECT_EQ(written.at("name"), "Kelvane Mac");
    EXPECT_EQ(written.at("accessToken"), "");
    EXPECT_EQ(written.at("cookingDirectory"), "/Users/zez/Documents/cooking");
    EXPECT_EQ(written.at("keepDirectory"), "/Users/zez/Documents/Kelvane");
    EXPECT_EQ(written.at("allowedOrigins").size(), 5u);
    // The fourth allowed origin is expected to be the gallery URL itself.
    EXPECT_EQ(written.at("allowedOrigins").at(3), written.at("galleryURL"));
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"))
            .match(QString::fromStdString(written.at("peerId").get<std::string>()))
            .hasMatch());

    // The large cache size must be written as a plain integer followed by a comma and a newline,
    // not in exponent form.
    EXPECT_TRUE(bytes.contains("\"maxOptimizedCacheBytes\": 26843545600,\n"));
    EXPECT_TRUE(bytes.contains("\"cookingDirectory\": \"/Users/zez/Documents/cooking\""));
    EXPECT_TRUE(bytes.contains("\"http://localhost:3000\""));
    // Slashes in paths and URLs are written unescaped.
    EXPECT_FALSE(bytes.contains("\\/"));
    EXPECT_TRUE(bytes.endsWith("}\n"));
    EXPECT_FALSE(bytes.endsWith("\n\n"));
    // Keys come out in sorted order, so accessToken precedes allowedOrigins and
    // readImageFinderMetadata precedes rescanIntervalMs.
    EXPECT_LT(bytes.indexOf("\"accessToken\""), bytes.indexOf("\"allowedOrigins\""));
    EXPECT_LT(bytes.indexOf("\"readImageFinderMetadata\""), bytes.indexOf("\"rescanIntervalMs\""));
    // The mask 0x7777 covers every owner, user, group and other flag Qt reports, so the equality
    // demands read and write for the owner only.
    EXPECT_EQ(QFile::permissions(path) & 0x7777, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                     QFileDevice::ReadUser | QFileDevice::WriteUser);
}

TEST_F(GalleryConfigFile, NestedObjectsArePrettyPrintedWithSortedKeys) {
    writeGalleryConfig(path, nlohmann::json{{"b", {{"z", 1}, {"a", 2}}}, {"a", true}});
    // The expected text shows a two-space indent, sorted keys at every level and a single trailing
    // newline.
    EXPECT_EQ(testing::readFile(path),
              QByteArray("{\n  \"a\": true,\n  \"b\": {\n    \"a\": 2,\n    \"z\": 1\n  }\n}\n"));
}

struct UnrepresentableCase {
    const char* name;
    nlohmann::json value;
};

class UnrepresentableConfig : public GalleryConfigFile,
                              public ::testing::WithParamInterface<UnrepresentableCase> {};

// NaN, infinity inside an array and invalid UTF-8 must each raise PlatformError, and the file
// keeps its "{}\n" bytes.
TEST_P(UnrepresentableConfig, FailsAndLeavesTheFileUntouched) {
    const QByteArray before = testing::readFile(path);
    EXPECT_THROW(writeGalleryConfig(path, nlohmann::json{{"port", 1}, {"bad", GetParam().value}}),
                 PlatformError);
    EXPECT_EQ(testing::readFile(path), before);
}

INSTANTIATE_TEST_SUITE_P(
    Values, UnrepresentableConfig,
    ::testing::Values(UnrepresentableCase{"NotANumber", std::numeric_limits<double>::quiet_NaN()},
                      UnrepresentableCase{"Infinity",
                                          nlohmann::json::array({std::numeric_limits<double>::infinity()})},
                      UnrepresentableCase{"InvalidUtf8", std::string("\xff\xfe")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GalleryConfigFile, WriteIntoAMissingFolderFailsWithTheCause) {
    EXPECT_THROW(writeGalleryConfig(home.path() + QStringLiteral("/missing/gallery.config.json"), defaults()),
                 PlatformError);
}

TEST_F(GalleryConfigFile, AChangeKeepsKeysTheApplicationDoesNotKnow) {
    // Nested data under an unknown key, mixing integers, a fraction and a string, must come back
    // unchanged after the directories list is edited.
    home.writeFile(QStringLiteral("Kelvane/gallery.config.json"),
                   R"({"agentOwned": {"nested": [1, 2.5, "x"]}, "directories": [], "port": 47821})");
    nlohmann::json config = readGalleryConfigForChange(path);
    config["directories"].push_back("/Volumes/Media");
    writeGalleryConfig(path, config);

    const nlohmann::json written = nlohmann::json::parse(testing::readFile(path).toStdString());
    EXPECT_EQ(written.at("agentOwned"), nlohmann::json::parse(R"({"nested": [1, 2.5, "x"]})"));
    EXPECT_EQ(written.at("directories"), nlohmann::json::array({"/Volumes/Media"}));
}

TEST_F(GalleryConfigFile, AChangeOfANonObjectFailsWithoutTouchingIt) {
    home.writeFile(QStringLiteral("Kelvane/gallery.config.json"), "[]");
    try {
        readGalleryConfigForChange(path);
        FAIL() << "a JSON array was accepted as a configuration";
    } catch (const CompanionError& error) {
        // A top-level array is reported with the generic sentence, without the path.
        EXPECT_EQ(error.userFacingDescription(),
                  QStringLiteral("The Kelvane configuration is not valid JSON."));
    }
    EXPECT_EQ(testing::readFile(path), QByteArray("[]"));
}

TEST_F(GalleryConfigFile, AChangeOfAMissingOrBrokenFileRaisesTheCause) {
    home.writeFile(QStringLiteral("Kelvane/gallery.config.json"), "{\n  \"port\": ");
    try {
        readGalleryConfigForChange(path);
        FAIL() << "a truncated configuration was read";
    } catch (const CompanionError& error) {
        EXPECT_EQ(
            error.userFacingDescription(),
            QStringLiteral("The Kelvane configuration “%1” is damaged at line 2, column 11.").arg(path));
    }
    try {
        readGalleryConfigForChange(home.path() + QStringLiteral("/absent.json"));
        FAIL() << "a missing configuration was read";
    } catch (const PlatformError& error) {
        // A missing file surfaces the system's own reason rather than a configuration sentence.
        EXPECT_EQ(error.userFacingDescription(), QStringLiteral("No such file or directory"));
    }
}

struct SummaryCase {
    const char* name;
    QByteArray contents; // empty: no file at all
    QString media;
    QString cooking;
};

class FolderSummaryCases : public ::testing::TestWithParam<SummaryCase> {};

TEST_P(FolderSummaryCases, DescribeTheStoredFolders) {
    testing::TempHome home;
    QString path = home.path() + QStringLiteral("/gallery.config.json");
    // Empty contents mean no file at all; the path then names a file that does not exist.
    if (!GetParam().contents.isEmpty()) {
        path = home.writeFile(QStringLiteral("gallery.config.json"), GetParam().contents);
    }
    const FolderSummaries summaries = readFolderSummaries(path);
    EXPECT_EQ(summaries.media, GetParam().media);
    EXPECT_EQ(summaries.cooking, GetParam().cooking);
}

const QString noMedia = QStringLiteral("No media folders selected");
const QString notConfigured = QStringLiteral("Not configured");

// The cases show that any unreadable, non-object or invalid-UTF-8 file yields the two fallback
// texts. A directories value that is not an array of strings only counts as no list. Stored
// folders are joined with ", " in their stored order. An empty cookingDirectory stays empty rather
// than becoming "Not configured", and non-ASCII paths are kept exactly.
INSTANTIATE_TEST_SUITE_P(
    Summaries, FolderSummaryCases,
    ::testing::Values(
        SummaryCase{"NoFile", {}, noMedia, notConfigured},
        SummaryCase{
            "TwoFoldersInStoredOrder",
            R"({"directories": ["/Volumes/Media/Series", "/Users/zez/Movies"], "cookingDirectory": "/c"})",
            QStringLiteral("/Volumes/Media/Series, /Users/zez/Movies"), QStringLiteral("/c")},
        SummaryCase{"ListWithANumberIsNoList", R"({"directories": ["/Volumes/Media", 7]})", noMedia,
                    notConfigured},
        SummaryCase{"DirectoriesNotAnArray", R"({"directories": "/Volumes/Media"})", noMedia, notConfigured},
        SummaryCase{"EmptyCookingStaysEmpty", R"({"cookingDirectory": ""})", noMedia, QString()},
        SummaryCase{"CookingOfWrongType", R"({"cookingDirectory": 12})", noMedia, notConfigured},
        SummaryCase{"TopLevelArray", "[]", noMedia, notConfigured},
        SummaryCase{"NotJson", "directories: /Volumes", noMedia, notConfigured},
        SummaryCase{"NestedTooDeeply",
                    R"({"directories": ["/Volumes/Media"], "x": )" + QByteArray(256, '[') +
                        QByteArray(256, ']') + "}",
                    noMedia, notConfigured},
        SummaryCase{"InvalidUtf8", "{\"cookingDirectory\": \"\xff\"}", noMedia, notConfigured},
        SummaryCase{"UnicodeKeptExactly", R"({"cookingDirectory": "/Users/zez/Kochbücher/Été"})", noMedia,
                    QStringLiteral("/Users/zez/Kochbücher/Été")}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace kelvane
