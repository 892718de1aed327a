/*
 * Checks prepareLocalState. The pass creates the data, cache, logs and LaunchAgents folders in
 * that order, then writes a default configuration or adopts the first legacy folder's copy. It
 * then repairs that configuration and copies keep state from the legacy folders' cache subfolders
 * into the application's cache. A failure in any step raises and stops the pass, keeping what
 * earlier steps did. The fixture builds a temporary home whose two legacy folders match the fixed
 * legacy locations. Tests seed files through writeLegacy, run prepare once or twice, and compare
 * file trees, modes and bytes.
 */
#include "file_snapshot.h"
#include "platform/errors.h"
#include "service/companion_layout.h"
#include "state/gallery_config.h"
#include "state/local_state.h"
#include "support/qt_print.h"
#include "support/temp_home.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace kelvane {
namespace {

using nlohmann::json;
using testing::TempHome;

// The legacy folder consulted first; its configuration wins over the second folder's.
const QString firstLegacy = QStringLiteral("Documents/side projects/kelvane/agent");
const QString secondLegacy = QStringLiteral("Downloads/agent");

class LocalState : public ::testing::Test {
protected:
    // Runs the whole pass with the platform's origins and computer name; several tests call it
    // twice to check that a second run is idempotent.
    void prepare() const { prepareLocalState(layout, platform.origins, platform.computerName); }

    // Absolute path of an item inside the application's cache folder.
    QString own(const QString& item) const { return layout.cacheDirectory() + QLatin1Char('/') + item; }

    QString legacyPath(const QString& legacy, const QString& relativePath) const {
        return home.path() + QLatin1Char('/') + legacy + QLatin1Char('/') + relativePath;
    }

    // Returns the absolute path, so callers can change the mode of the written file or read it
    // back.
    QString writeLegacy(const QString& legacy, const QString& relativePath,
                        const QByteArray& contents) const {
        return home.writeFile(legacy + QLatin1Char('/') + relativePath, contents);
    }

    // A configuration that both repairs leave alone.
    QByteArray settledConfig(const char* marker) const {
        // The marker lets a test tell which source was copied. galleryURL is already the current
        // origin, and allowedOrigins lists the current then the former origin, so a copy keeps the
        // exact bytes dump() produced.
        return QByteArray::fromStdString(json{
            {"marker", marker},
            {"galleryURL", platform.origins.galleryURL.toStdString()},
            {"allowedOrigins",
             {platform.origins.galleryURL.toStdString(), platform.origins.formerGalleryOrigin.toStdString()}}}
                                             .dump());
    }

    TempHome home;
    Platform platform = home.platform();
    CompanionLayout layout{platform.bases, platform.uid};
};

// A home with no legacy folders gives default folders and a fresh configuration, with nothing to
// adopt.
TEST_F(LocalState, FirstRunCreatesFoldersAndDefaultConfiguration) {
    prepare();

    for (const QString& folder : {layout.dataDirectory(), layout.cacheDirectory(), layout.logsDirectory(),
                                  layout.launchAgentsDirectory()}) {
        EXPECT_TRUE(QFileInfo(folder).isDir()) << folder.toStdString();
    }
    const json config = json::parse(testing::readBytes(layout.configFile()).toStdString());
    // The default configuration has 17 keys, so adding or removing a default key breaks this
    // count.
    EXPECT_EQ(config.size(), 17u);
    // The name comes from the computer name that the temporary home's platform reports.
    EXPECT_EQ(config.at("name"), "Test Mac");
    EXPECT_EQ(config.at("cookingDirectory"),
              (home.path() + QStringLiteral("/Documents/cooking")).toStdString());
    EXPECT_EQ(config.at("galleryURL"), platform.origins.galleryURL.toStdString());
    // A new configuration is private to its owner.
    EXPECT_EQ(testing::mode(layout.configFile()), 0600u);
    // The cache stays empty because no legacy folder existed to copy keep state from.
    EXPECT_TRUE(QDir(layout.cacheDirectory())
                    .isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
}

// The first pass adopts the legacy job file and partial. The second must leave the whole home tree
// identical, including the adopted copies.
TEST_F(LocalState, SecondRunChangesNothing) {
    writeLegacy(secondLegacy, QStringLiteral("cache/keep-jobs.json"), R"({"jobs": [{"id": 1}]})");
    writeLegacy(secondLegacy, QStringLiteral("cache/keep-partials/a.part"), "partial");
    QDir().mkpath(home.path() + QStringLiteral("/Documents/cooking"));
    prepare();
    const auto before = testing::treeState(home.path());

    prepare();

    EXPECT_EQ(testing::treeState(home.path()), before);
    // The own partials folder now holds a file, so the second pass does not replace it.
    EXPECT_EQ(testing::readBytes(own(QStringLiteral("keep-partials/a.part"))), "partial");
}

// An existing configuration is not overwritten by a legacy one, and its mode is not tightened
// either.
TEST_F(LocalState, ExistingConfigurationIsNeverReplaced) {
    QDir().mkpath(layout.dataDirectory());
    testing::writeBytes(layout.configFile(), settledConfig("own"));
    QFile::setPermissions(layout.configFile(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ReadGroup | QFileDevice::ReadOther);
    writeLegacy(firstLegacy, QStringLiteral("gallery.config.json"), settledConfig("legacy"));
    // Records type, mode, contents and modification time, so any rewrite shows even with identical
    // bytes.
    const testing::EntryState before = testing::entryState(layout.configFile());

    prepare();

    EXPECT_EQ(testing::entryState(layout.configFile()), before);
    // A configuration that was already there keeps its 0644 mode.
    EXPECT_EQ(testing::mode(layout.configFile()), 0644u);
}

// With configurations in both legacy folders, the first folder's bytes are copied exactly. The
// copy becomes 0600 while the source keeps 0644.
TEST_F(LocalState, EarlierLegacyConfigurationIsCopiedUnchangedAndMadePrivate) {
    writeLegacy(secondLegacy, QStringLiteral("gallery.config.json"), settledConfig("second"));
    const QString first =
        writeLegacy(firstLegacy, QStringLiteral("gallery.config.json"), settledConfig("first"));
    ::chmod(QFile::encodeName(first).constData(), 0644);

    prepare();

    EXPECT_EQ(testing::readBytes(layout.configFile()), settledConfig("first"));
    EXPECT_EQ(testing::mode(layout.configFile()), 0600u);
    EXPECT_EQ(testing::mode(first), 0644u);
}

// The legacy galleryURL is the former origin with a trailing newline, and its cookingDirectory
// does not exist here. Repair sets galleryURL to the current origin and allowedOrigins to current
// then former. It points cookingDirectory at the existing folder listed in directories, and keeps
// unknown keys.
TEST_F(LocalState, AdoptedConfigurationIsRepaired) {
    // The folder must exist so it can be chosen as the cooking directory.
    QDir().mkpath(home.path() + QStringLiteral("/Media/Cooking"));
    const QByteArray legacy = QByteArray::fromStdString(json{
        {"galleryURL", platform.origins.formerGalleryOrigin.toStdString() + "\n"},
        {"directories", {(home.path() + QStringLiteral("/Media/Cooking")).toStdString()}},
        {"cookingDirectory", "/Users/zez/Recipes"},
        {"agentSetting", 3}}.dump());
    writeLegacy(secondLegacy, QStringLiteral("gallery.config.json"), legacy);

    prepare();

    const json config = json::parse(testing::readBytes(layout.configFile()).toStdString());
    EXPECT_EQ(config.at("galleryURL"), platform.origins.galleryURL.toStdString());
    EXPECT_EQ(config.at("allowedOrigins"), json({platform.origins.galleryURL.toStdString(),
                                                 platform.origins.formerGalleryOrigin.toStdString()}));
    EXPECT_EQ(config.at("cookingDirectory"), (home.path() + QStringLiteral("/Media/Cooking")).toStdString());
    EXPECT_EQ(config.at("agentSetting"), 3);
    // Adoption reads the legacy configuration but never writes it back.
    EXPECT_EQ(testing::readBytes(legacyPath(secondLegacy, QStringLiteral("gallery.config.json"))), legacy);
}

// Keep state: what the application's cache and the two legacy folders hold before the pass, and what
// the application's cache holds after it. A value of nullopt is an empty folder.
using Entries = std::vector<std::pair<const char*, std::optional<QByteArray>>>;

// One keep-state scenario; paths in own and expected are relative to the application's cache.
struct KeepCase {
    const char* name;
    Entries own;
    Entries first;  // below the first legacy folder
    Entries second; // below the second legacy folder
    Entries expected;
};

void PrintTo(const KeepCase& keepCase, std::ostream* out) {
    *out << keepCase.name;
}

class KeepStateAdoption : public LocalState, public ::testing::WithParamInterface<KeepCase> {
protected:
    // A nullopt entry makes a folder, which may be empty. Any other entry makes its parent folders
    // and then writes the file, so nested paths need no separate folder entries.
    void create(const QString& root, const Entries& entries) const {
        for (const auto& [relativePath, contents] : entries) {
            const QString path = root + QLatin1Char('/') + QLatin1String(relativePath);
            if (contents) {
                QDir().mkpath(QFileInfo(path).path());
                testing::writeBytes(path, *contents);
            } else {
                QDir().mkpath(path);
            }
        }
    }

    // Folders map to a marker value so that an empty folder and a file of the same name differ.
    // Keys must be relative to root, or two different roots could never compare equal.
    static QMap<QString, QByteArray> contentsBelow(const QString& root) {
        QMap<QString, QByteArray> contents;
        const auto tree = testing::treeState(root);
        for (auto entry = tree.cbegin(); entry != tree.cend(); ++entry) {
            contents.insert(entry.key(), entry->type == S_IFDIR ? QByteArray("<folder>") : entry->contents);
        }
        return contents;
    }
};

TEST_P(KeepStateAdoption, ReplacesOnlyCopiesThatHoldNoWork) {
    create(layout.cacheDirectory(), GetParam().own);
    create(home.path() + QLatin1Char('/') + firstLegacy, GetParam().first);
    create(home.path() + QLatin1Char('/') + secondLegacy, GetParam().second);
    // Only the first legacy folder lies under Documents, so this snapshot checks that adoption
    // leaves that folder untouched.
    const auto legacyBefore = testing::treeState(home.path() + QStringLiteral("/Documents"));

    prepare();

    QMap<QString, QByteArray> expected;
    // The expected tree is built after the pass and outside the cache and legacy folders, so the
    // pass never sees it.
    create(home.path() + QStringLiteral("/expected"), GetParam().expected);
    EXPECT_EQ(contentsBelow(layout.cacheDirectory()),
              contentsBelow(home.path() + QStringLiteral("/expected")));
    EXPECT_EQ(testing::treeState(home.path() + QStringLiteral("/Documents")), legacyBefore);
}

const QByteArray legacyJobs = R"({"jobs": [{"id": "legacy"}]})";
const QByteArray legacyInventory = R"({"items": ["legacy"]})";

// The job file is replaced only when the own copy is a well-formed object with an empty "jobs"
// array. Partials are replaced only when the own copy is an empty folder, and a hidden entry
// counts as content. The inventory is copied only when absent. A legacy folder without a cache
// subfolder adds nothing. The second folder then fills whatever still holds no work: the first
// folder's empty jobs give way to the second's jobs, while its inventory and partials stay.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeepStateAdoption,
    ::testing::Values(KeepCase{"NothingOfOurOwn",
                               {},
                               {{"cache/inventory.json", legacyInventory},
                                {"cache/keep-jobs.json", legacyJobs},
                                {"cache/keep-partials/a.part", "a"},
                                {"cache/keep-partials/.hidden/b.part", "b"},
                                {"cache/keep-partials/empty", std::nullopt}},
                               {},
                               {{"inventory.json", legacyInventory},
                                {"keep-jobs.json", legacyJobs},
                                {"keep-partials/a.part", "a"},
                                {"keep-partials/.hidden/b.part", "b"},
                                {"keep-partials/empty", std::nullopt}}},
                      KeepCase{"EmptyJobsAreReplaced",
                               {{"keep-jobs.json", R"({"jobs": [], "version": 2})"}},
                               {{"cache/keep-jobs.json", legacyJobs}},
                               {},
                               {{"keep-jobs.json", legacyJobs}}},
                      KeepCase{"JobsOfAnyKindAreKept",
                               {{"keep-jobs.json", R"({"jobs": [null]})"}},
                               {{"cache/keep-jobs.json", legacyJobs}},
                               {},
                               {{"keep-jobs.json", R"({"jobs": [null]})"}}},
                      KeepCase{"DamagedJobsAreKept",
                               {{"keep-jobs.json", R"({"jobs": [)"}},
                               {{"cache/keep-jobs.json", legacyJobs}},
                               {},
                               {{"keep-jobs.json", R"({"jobs": [)"}}},
                      KeepCase{"JobsThatAreNotAnArrayAreKept",
                               {{"keep-jobs.json", R"({"jobs": {}})"}},
                               {{"cache/keep-jobs.json", legacyJobs}},
                               {},
                               {{"keep-jobs.json", R"({"jobs": {}})"}}},
                      KeepCase{"JobFileWithoutJobsIsKept",
                               {{"keep-jobs.json", R"([])"}},
                               {{"cache/keep-jobs.json", legacyJobs}},
                               {},
                               {{"keep-jobs.json", R"([])"}}},
                      KeepCase{"EmptyPartialsAreReplacedByTheLegacyTree",
                               {{"keep-partials", std::nullopt}},
                               {{"cache/keep-partials/movie.part", "m"},
                                {"cache/keep-partials/sub/photo.part", "p"}},
                               {},
                               {{"keep-partials/movie.part", "m"}, {"keep-partials/sub/photo.part", "p"}}},
                      KeepCase{"PartialsWithOnlyAHiddenEntryAreKept",
                               {{"keep-partials/.lock", ""}},
                               {{"cache/keep-partials/movie.part", "m"}},
                               {},
                               {{"keep-partials/.lock", ""}}},
                      KeepCase{"PartialsThatAreAFileAreKept",
                               {{"keep-partials", "file"}},
                               {{"cache/keep-partials/movie.part", "m"}},
                               {},
                               {{"keep-partials", "file"}}},
                      KeepCase{"InventoryIsNeverReplaced",
                               {{"inventory.json", ""}},
                               {{"cache/inventory.json", legacyInventory}},
                               {{"cache/inventory.json", legacyInventory}},
                               {{"inventory.json", ""}}},
                      KeepCase{"LegacyFolderWithoutCacheContributesNothing",
                               {},
                               {{"gallery.config.json.bak", "{}"}, {"inventory.json", "not in cache"}},
                               {{"cache/inventory.json", legacyInventory}},
                               {{"inventory.json", legacyInventory}}},
                      KeepCase{"LaterFolderReplacesOnlyUnderTheSameRules",
                               {},
                               {{"cache/inventory.json", "first"},
                                {"cache/keep-jobs.json", R"({"jobs": []})"},
                                {"cache/keep-partials/a.part", "first"}},
                               {{"cache/inventory.json", "second"},
                                {"cache/keep-jobs.json", legacyJobs},
                                {"cache/keep-partials/b.part", "second"}},
                               {{"inventory.json", "first"},
                                {"keep-jobs.json", legacyJobs},
                                {"keep-partials/a.part", "first"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Adopted partials keep each entry's type, mode, contents and modification time. The symbolic link
// stays a link with its relative target.
TEST_F(LocalState, CopiedTreeKeepsPermissionsTimesAndLinks) {
    const QString partials = legacyPath(secondLegacy, QStringLiteral("cache/keep-partials"));
    const QString script =
        writeLegacy(secondLegacy, QStringLiteral("cache/keep-partials/tool.sh"), "#!/bin/sh\n");
    const QString secret =
        writeLegacy(secondLegacy, QStringLiteral("cache/keep-partials/locked/secret.part"), "s");
    // A relative target still resolves after the copy only if the link itself is copied, not the
    // file it points to.
    QFile::link(QStringLiteral("secret.part"), partials + QStringLiteral("/locked/link.part"));
    ::chmod(QFile::encodeName(script).constData(), 0755);
    ::chmod(QFile::encodeName(secret).constData(), 0400);
    ::chmod(QFile::encodeName(partials + QStringLiteral("/locked")).constData(), 0500);
    const auto legacy = testing::treeState(partials);

    prepare();

    const auto adopted = testing::treeState(own(QStringLiteral("keep-partials")));
    ASSERT_EQ(adopted.keys(), legacy.keys());
    for (auto entry = legacy.cbegin(); entry != legacy.cend(); ++entry) {
        const testing::EntryState& copy = adopted.value(entry.key());
        EXPECT_EQ(copy.type, entry->type) << entry.key().toStdString();
        EXPECT_EQ(copy.mode, entry->mode) << entry.key().toStdString();
        EXPECT_EQ(copy.contents, entry->contents) << entry.key().toStdString();
        // Link times are not compared.
        if (entry->type != S_IFLNK) {
            EXPECT_EQ(copy.modifiedNanoseconds, entry->modifiedNanoseconds) << entry.key().toStdString();
        }
    }
    ::chmod(QFile::encodeName(partials + QStringLiteral("/locked")).constData(), 0700);
    ::chmod(QFile::encodeName(own(QStringLiteral("keep-partials/locked"))).constData(), 0700);
}

// The own partials folder is empty and therefore replaceable. The legacy tree holds a file and a
// named pipe, the pipe cannot be copied, and the pass must raise while leaving no partly filled
// copy.
TEST_F(LocalState, FailedTreeCopyLeavesTheEmptyFolderAndNoHalfCopy) {
    QDir().mkpath(own(QStringLiteral("keep-partials")));
    writeLegacy(secondLegacy, QStringLiteral("cache/keep-partials/a.part"), "a");
    const QString pipe = legacyPath(secondLegacy, QStringLiteral("cache/keep-partials/z.pipe"));
    // A FIFO is made with mkfifo; a failure here would make the rest of the test meaningless.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    QDir().mkpath(home.path() + QStringLiteral("/Media/Cooking"));

    EXPECT_THROW(prepare(), PlatformError);

    EXPECT_EQ(QDir(layout.cacheDirectory()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("keep-partials")});
    EXPECT_TRUE(QDir(own(QStringLiteral("keep-partials")))
                    .isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
}

// A configuration that is a JSON array cannot be repaired. The CompanionError leaves the file's
// bytes as they were and stops the pass before any keep state is copied.
TEST_F(LocalState, RepairErrorStopsThePassBeforeKeepState) {
    QDir().mkpath(layout.dataDirectory());
    testing::writeBytes(layout.configFile(), "[]");
    writeLegacy(firstLegacy, QStringLiteral("cache/inventory.json"), legacyInventory);

    EXPECT_THROW(prepare(), CompanionError);

    EXPECT_EQ(testing::readBytes(layout.configFile()), "[]");
    EXPECT_FALSE(QFileInfo::exists(own(QStringLiteral("inventory.json"))));
}

// A file where one of the four folders (or a parent) must be created stops the pass there.
struct BlockedFolderCase {
    const char* name;
    const char* blockingFile; // below the home folder
    int foldersCreated;       // of data, cache, logs, LaunchAgents, in that order
};

void PrintTo(const BlockedFolderCase& blocked, std::ostream* out) {
    *out << blocked.name;
}

class BlockedFolder : public LocalState, public ::testing::WithParamInterface<BlockedFolderCase> {};

// A file blocking one folder raises a PlatformError whose text includes the system's reason.
// Folders earlier in the order remain and later ones are never made. For example, the Logs case
// has foldersCreated 2: data and cache exist, logs and LaunchAgents do not.
TEST_P(BlockedFolder, RaisesAndKeepsWhatWasDone) {
    home.writeFile(QString::fromLatin1(GetParam().blockingFile), "in the way");

    try {
        prepare();
        FAIL() << "the pass went through a file where a folder belongs";
    } catch (const PlatformError& error) {
        EXPECT_TRUE(error.userFacingDescription().contains(QStringLiteral("Not a directory")))
            << error.what();
    }

    const QStringList folders{layout.dataDirectory(), layout.cacheDirectory(), layout.logsDirectory(),
                              layout.launchAgentsDirectory()};
    for (int index = 0; index < folders.size(); ++index) {
        EXPECT_EQ(QFileInfo(folders.at(index)).isDir(), index < GetParam().foldersCreated)
            << folders.at(index).toStdString();
    }
    // Folders come before the configuration, so no case reaches writing it.
    EXPECT_FALSE(QFileInfo::exists(layout.configFile()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BlockedFolder,
    ::testing::Values(BlockedFolderCase{"ApplicationSupport", "Library/Application Support", 0},
                      BlockedFolderCase{"Cache", "Library/Application Support/Kelvane/cache", 1},
                      BlockedFolderCase{"Logs", "Library/Logs", 2},
                      BlockedFolderCase{"LaunchAgents", "Library/LaunchAgents", 3}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace kelvane
