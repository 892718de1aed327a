/*
 * Tests the two configuration repairs: the gallery-origin repair and the cooking-folder repair.
 * They run first on JSON in memory and then through GalleryConfigFile::repair on the real file.
 * The ConfigFile fixture gives each test a temporary home, its layout and its web origins, and
 * expands placeholders so that table cases can name origins and paths symbolically. RepairTable
 * runs a repair on a case's expanded "before" and checks both the returned flag and the resulting
 * JSON. The file-level tests compare entryState snapshots to prove that an unchanged or unreadable
 * configuration is never rewritten.
 */
#include "file_snapshot.h"
#include "platform/errors.h"
#include "service/companion_layout.h"
#include "state/config_repairs.h"
#include "state/gallery_config.h"
#include "state/gallery_config_file.h"
#include "support/qt_print.h"
#include "support/temp_home.h"

#include <QDir>
#include <gtest/gtest.h>

namespace kelvane {
namespace {

using nlohmann::json;
using testing::TempHome;

class ConfigFile : public ::testing::Test {
protected:
    // The data directory has to exist before writeConfig or a repair can create the configuration
    // file inside it.
    ConfigFile() { QDir().mkpath(layout.dataDirectory()); }

    // @GALLERY@, @FORMER@, @RETIRED@ and @HOME@ stand for the three origins and the home folder.
    QString expand(QString text) const {
        // Each replace works on the local copy in place and returns it, so the chain substitutes
        // all four placeholders in turn.
        return text.replace(QStringLiteral("@GALLERY@"), origins.galleryURL)
            .replace(QStringLiteral("@FORMER@"), origins.formerGalleryOrigin)
            .replace(QStringLiteral("@RETIRED@"), origins.retiredHostedOrigin)
            .replace(QStringLiteral("@HOME@"), home.path());
    }

    json expandJson(const char* text) const {
        return json::parse(expand(QString::fromUtf8(text)).toStdString());
    }

    void writeConfig(const json& config) const {
        // The fixture writes with a four-space indent, so a repair that rewrites the file must
        // produce its own text form regardless of the input's layout.
        testing::writeBytes(layout.configFile(), QByteArray::fromStdString(config.dump(4)));
    }

    json readConfig() const { return json::parse(testing::readBytes(layout.configFile()).toStdString()); }

    // Members initialise in declaration order, so home must come first: platform is taken from it,
    // and layout and origins from platform.
    TempHome home;
    Platform platform = home.platform();
    CompanionLayout layout{platform.bases, platform.uid};
    WebOrigins origins = platform.origins;
};

// A repair case: the configuration before, and after, or nothing when the repair must change nothing.
struct RepairCase {
    const char* name;
    const char* before;
    const char* after;
};

// Makes gtest print a case by its name instead of dumping the struct's pointers.
void PrintTo(const RepairCase& repairCase, std::ostream* out) {
    *out << repairCase.name;
}

class RepairTable : public ConfigFile, public ::testing::WithParamInterface<RepairCase> {
protected:
    template <typename Repair> void check(Repair repair) {
        const json before = expandJson(GetParam().before);
        json config = before;

        // The repair edits config in place and reports whether it changed anything.
        const bool changed = repair(config);

        // A null "after" means the repair must report no change and leave the JSON exactly equal
        // to "before".
        EXPECT_EQ(changed, GetParam().after != nullptr);
        EXPECT_EQ(config, GetParam().after == nullptr ? before : expandJson(GetParam().after));
    }
};

class GalleryDomainRepair : public RepairTable {};

TEST_P(GalleryDomainRepair, AddsRequiredOriginsAndReplacesEarlierGalleryAddresses) {
    check([this](json& config) { return repairGalleryDomainConfiguration(config, origins); });
}

// These cases show the rules. galleryURL is trimmed, and a former, retired, blank or non-string
// value becomes the gallery origin, while any other address is kept. Missing required origins are
// appended after existing entries, gallery first and then former. The retired origin is never
// added. Non-string entries in allowedOrigins are dropped. Origins match only exactly, so
// "@GALLERY@/" does not count.
INSTANTIATE_TEST_SUITE_P(
    Cases, GalleryDomainRepair,
    ::testing::Values(
        RepairCase{"FormerOriginWithLineBreak",
                   R"({"galleryURL": "@FORMER@\n", "allowedOrigins": ["@FORMER@", "@GALLERY@"], "agent": 1})",
                   R"({"galleryURL": "@GALLERY@", "allowedOrigins": ["@FORMER@", "@GALLERY@"], "agent": 1})"},
        RepairCase{"RetiredOriginIsReplacedButNeverAllowed",
                   R"({"galleryURL": " @RETIRED@", "allowedOrigins": ["http://localhost:3000"]})",
                   R"({"galleryURL": "@GALLERY@",
                       "allowedOrigins": ["http://localhost:3000", "@GALLERY@", "@FORMER@"]})"},
        RepairCase{
            "DeveloperOriginStaysButOriginsAreAdded",
            R"({"galleryURL": "http://192.168.1.20:5173", "allowedOrigins": ["@FORMER@"]})",
            R"({"galleryURL": "http://192.168.1.20:5173", "allowedOrigins": ["@FORMER@", "@GALLERY@"]})"},
        RepairCase{
            "DeveloperOriginWithBothOriginsIsNotWritten",
            R"({"galleryURL": "http://192.168.1.20:5173\n", "allowedOrigins": ["@GALLERY@", "@FORMER@"]})",
            nullptr},
        RepairCase{
            "MissingKeys", R"({"port": 47821})",
            R"({"port": 47821, "galleryURL": "@GALLERY@", "allowedOrigins": ["@GALLERY@", "@FORMER@"]})"},
        RepairCase{"WrongTypesCountAsMissing",
                   R"({"galleryURL": ["@GALLERY@"], "allowedOrigins": ["@GALLERY@", 7, "@FORMER@"]})",
                   R"({"galleryURL": "@GALLERY@", "allowedOrigins": ["@GALLERY@", "@FORMER@"]})"},
        RepairCase{"BlankGalleryURL",
                   R"({"galleryURL": " \t\n", "allowedOrigins": ["@GALLERY@", "@FORMER@"]})",
                   R"({"galleryURL": "@GALLERY@", "allowedOrigins": ["@GALLERY@", "@FORMER@"]})"},
        RepairCase{
            "OriginsAreComparedExactly",
            R"({"galleryURL": "@GALLERY@", "allowedOrigins": ["@GALLERY@/", "@FORMER@"]})",
            R"({"galleryURL": "@GALLERY@", "allowedOrigins": ["@GALLERY@/", "@FORMER@", "@GALLERY@"]})"}),
    [](const auto& info) { return std::string(info.param.name); });

class CookingRepair : public RepairTable {
protected:
    // Real folders make Media/Cooking and Media/COOKING existing candidates. Media/Files/cooking
    // is a regular file, so it must not count as an existing folder, and Cooking-old shows that
    // only the exact name, ignoring case, qualifies.
    CookingRepair() {
        for (const char* folder : {"Media/Cooking", "Media/COOKING", "Documents/Cooking-old"}) {
            QDir().mkpath(home.path() + QLatin1Char('/') + QLatin1String(folder));
        }
        home.writeFile(QStringLiteral("Media/Files/cooking"), "not a folder");
    }
};

TEST_P(CookingRepair, PointsTheCookingFolderAtTheFirstExistingCookingCandidate) {
    check([this](json& config) { return repairLegacyCookingDirectory(config, home.path()); });
}

// The cases show the rules. A cookingDirectory whose trimmed last component, allowing a trailing
// slash, is "cooking" in any case is kept even if it no longer exists. A string with another name,
// or a non-string, is replaced by the first listed directory that exists as a folder and is named
// "cooking" in any case. In FirstExistingCandidateWins, the missing path, the regular file and
// Movies are skipped, so Media/COOKING wins over the later Media/Cooking. If no candidate exists,
// or directories holds a non-string, nothing is written.
INSTANTIATE_TEST_SUITE_P(
    Cases, CookingRepair,
    ::testing::Values(
        RepairCase{
            "ChosenFolderReplacesOtherName",
            R"({"directories": ["@HOME@/Media/Cooking"], "cookingDirectory": "/Users/zez/Recipes"})",
            R"({"directories": ["@HOME@/Media/Cooking"], "cookingDirectory": "@HOME@/Media/Cooking"})"},
        RepairCase{
            "FirstExistingCandidateWins",
            R"({"directories": ["@HOME@/Missing/cooking", "@HOME@/Media/Files/cooking", "@HOME@/Movies",
                                       "@HOME@/Media/COOKING", "@HOME@/Media/Cooking"]})",
            R"({"directories": ["@HOME@/Missing/cooking", "@HOME@/Media/Files/cooking", "@HOME@/Movies",
                                       "@HOME@/Media/COOKING", "@HOME@/Media/Cooking"],
                       "cookingDirectory": "@HOME@/Media/COOKING"})"},
        RepairCase{"ConfiguredCookingFolderIsTrustedEvenWhenGone",
                   R"({"directories": ["@HOME@/Media/Cooking"], "cookingDirectory": "/Volumes/Old/COOKING"})",
                   nullptr},
        RepairCase{
            "ConfiguredNameIsTrimmedAndMayEndInSlash",
            R"({"directories": ["@HOME@/Media/Cooking"], "cookingDirectory": " /Volumes/Old/cooking/\n"})",
            nullptr},
        RepairCase{"NoExistingCandidateWritesNothing",
                   R"({"directories": ["@HOME@/Missing/Cooking", "@HOME@/Documents/Cooking-old"],
                       "cookingDirectory": "/Users/zez/Recipes"})",
                   nullptr},
        RepairCase{
            "NonStringCookingFolderIsReplaced",
            R"({"directories": ["@HOME@/Media/Cooking"], "cookingDirectory": 7})",
            R"({"directories": ["@HOME@/Media/Cooking"], "cookingDirectory": "@HOME@/Media/Cooking"})"},
        RepairCase{"DirectoriesOfMixedTypesAreIgnored",
                   R"({"directories": ["@HOME@/Media/Cooking", 7], "cookingDirectory": ""})", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConfigFile, CookingFolderInDocumentsIsTheLastCandidate) {
    // Documents/cooking under the home is tried after the listed directories; /Volumes/Media is
    // not named "cooking", so the Documents folder is chosen.
    QDir().mkpath(home.path() + QStringLiteral("/Documents/cooking"));
    json config{{"directories", json::array({"/Volumes/Media"})}, {"cookingDirectory", ""}};

    EXPECT_TRUE(repairLegacyCookingDirectory(config, home.path()));

    EXPECT_EQ(config.at("cookingDirectory"),
              (home.path() + QStringLiteral("/Documents/cooking")).toStdString());
}

TEST_F(ConfigFile, DefaultConfigurationPassesBothRepairsUnwritten) {
    // The default configuration's cooking folder is created on disk before the check.
    QDir().mkpath(home.path() + QStringLiteral("/Documents/cooking"));
    writeGalleryConfig(layout.configFile(), defaultGalleryConfig(DefaultConfigInputs{
                                                .homeDirectory = home.path(),
                                                .computerName = std::nullopt,
                                                .peerId = newPeerId(),
                                                .origins = origins,
                                            }));
    // The snapshot holds the inode and modification time, so even a rewrite with identical bytes
    // would break the equality below.
    const testing::EntryState before = testing::entryState(layout.configFile());

    GalleryConfigFile(layout.configFile()).repair(origins, home.path());

    EXPECT_EQ(testing::entryState(layout.configFile()), before);
}

TEST_F(ConfigFile, BothRepairsAreWrittenTogetherInTheFilesTextForm) {
    QDir().mkpath(home.path() + QStringLiteral("/Media/Cooking"));
    // "agent" is a key the repairs do not handle; it must survive the rewrite unchanged.
    writeConfig(expandJson(R"({"galleryURL": "@FORMER@", "directories": ["@HOME@/Media/Cooking"],
                               "agent": {"kept": true}})"));

    GalleryConfigFile(layout.configFile()).repair(origins, home.path());

    EXPECT_EQ(readConfig(),
              expandJson(R"({"galleryURL": "@GALLERY@", "allowedOrigins": ["@GALLERY@", "@FORMER@"],
                                           "directories": ["@HOME@/Media/Cooking"],
                                           "cookingDirectory": "@HOME@/Media/Cooking", "agent": {"kept": true}})"));
    // The rewritten file ends with one newline after the closing brace and is readable and
    // writable by its owner only.
    EXPECT_TRUE(testing::readBytes(layout.configFile()).endsWith("}\n"));
    EXPECT_EQ(testing::mode(layout.configFile()), 0600u);
}

// A configuration that cannot be read for a change stops both repairs with a sentence naming the
// problem, and the file stays exactly as it was.
struct UnreadableCase {
    const char* name;
    std::optional<QByteArray> contents; // nothing: no file at all
    const char* sentence;               // %1 stands for the file; nullptr: the system's own reason
};

class UnreadableConfig : public ConfigFile, public ::testing::WithParamInterface<UnreadableCase> {};

// A missing file must raise PlatformError with the system's reason. Any other unreadable content
// must raise CompanionError with the case's sentence, where %1 is filled in with the configuration
// path.
TEST_P(UnreadableConfig, RepairRaisesTheCauseWithoutWriting) {
    const UnreadableCase& unreadable = GetParam();
    if (unreadable.contents) {
        testing::writeBytes(layout.configFile(), *unreadable.contents);
    }
    const testing::EntryState before = testing::entryState(layout.configFile());
    const auto repair = [&] { GalleryConfigFile(layout.configFile()).repair(origins, home.path()); };

    if (unreadable.sentence != nullptr) {
        try {
            repair();
            FAIL() << "the repair accepted a damaged configuration";
        } catch (const CompanionError& error) {
            EXPECT_EQ(error.userFacingDescription(),
                      QString::fromUtf8(unreadable.sentence).arg(layout.configFile()));
        }
    } else {
        EXPECT_THROW(repair(), PlatformError);
    }
    // For the missing case, entryState of an absent path is the all-default state, so equality
    // also proves that no file was created.
    EXPECT_EQ(testing::entryState(layout.configFile()), before);
}

QByteArray nestedTenThousandDeep() {
    // Ten thousand nested arrays lie far beyond the depth the reader accepts, so parsing must stop
    // with the nesting error rather than run out of stack.
    return "{\"galleryURL\": \"\", \"deep\": " + QByteArray(10000, '[') + QByteArray(10000, ']') + "}";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnreadableConfig,
    ::testing::Values(UnreadableCase{"Missing", std::nullopt, nullptr},
                      UnreadableCase{"Truncated", "{\"galleryURL\": ",
                                     "The Kelvane configuration “%1” is damaged at line 1, column 16."},
                      UnreadableCase{"MisspeltLiteral", "{\"directories\": [tru]}",
                                     "The Kelvane configuration “%1” is damaged at line 1, column 21."},
                      UnreadableCase{"NumberBeyondADouble",
                                     "{\n  \"agentStat\": 1e400,\n  \"galleryURL\": \"\"\n}\n",
                                     "The Kelvane configuration “%1” is damaged at line 2, column 16."},
                      UnreadableCase{"NestedTenThousandDeep", nestedTenThousandDeep(),
                                     "The Kelvane configuration “%1” is nested too deeply to be read."},
                      UnreadableCase{"Array", "[]", "The Kelvane configuration is not valid JSON."}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace kelvane
