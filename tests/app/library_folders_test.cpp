/*
 * Tests the controller's media and cooking folder choices against a RecordingDesktop and the
 * gallery configuration in a TempHome, with launchctl absent. A choice reads the stored
 * configuration, asks the desktop for a folder with a FolderPurpose and the current choice, and
 * writes the result back. A restart of the agent then begins after the choice has returned.
 * Counting busyChanged shows whether and when that restart began. The parameterised suites cover
 * merging a stored directory list and where the dialog opens. Single tests cover a first run, a
 * configuration that is not an object, cancelling, and opening the logs.
 */
#include "app/companion_controller.h"
#include "controller_actions.h"
#include "support/recording_desktop.h"
#include "support/temp_home.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kelvane {
namespace {

// Folder choices with launchctl absent: the restart that follows a recorded choice fails at once and says
// so, which shows that it was started.
class LibraryFolders : public ::testing::Test {
protected:
    // Attached in the constructor, so every choice in these tests reaches the RecordingDesktop.
    LibraryFolders() { controller.setDesktop(&desktop); }

    QString configPath() const { return controller.layout().configFile(); }

    // Returns JSON null when the file cannot be opened; parse with exceptions turned off gives a
    // discarded value for text that is not JSON, so tests compare rather than catch.
    nlohmann::json config() const {
        QFile file(configPath());
        if (!file.open(QIODevice::ReadOnly)) {
            return nullptr;
        }
        return nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
    }

    void writeConfig(const QByteArray& text) const {
        // The path is relative to the home; the tests expect it to be the same file configPath
        // names.
        home.writeFile(QStringLiteral("Library/Application Support/Kelvane/gallery.config.json"), text);
    }

    // The restart begins only after the choice has returned, so the window shows the new folder first.
    bool restartStartedAfterwards() {
        // Writes counted while the choice call itself ran must be zero; waitForActions then lets
        // the queued restart run. A restart that ran inside the choice gives false, and so does
        // one that never ran.
        const bool startedInside = busyWrites > 0;
        testing::waitForActions(controller);
        return !startedInside && busyWrites > 0;
    }

    testing::TempHome home;
    testing::RecordingDesktop desktop;
    CompanionController controller{home.platform()};
    int busyWrites = 0;
    // Declared after controller, so the connection is made to a controller that already exists;
    // each true or false write adds one.
    QMetaObject::Connection busyCounter =
        QObject::connect(&controller, &CompanionController::busyChanged, [this] { ++busyWrites; });
};

// stored is written as the configuration before the choice; expected is the directories array
// after it.
struct MediaCase {
    const char* name;
    QByteArray stored;
    nlohmann::json expected;
};

class MediaFolderChoice : public LibraryFolders, public ::testing::WithParamInterface<MediaCase> {};

TEST_P(MediaFolderChoice, AppendsTheFolderOnceAndRestartsTheAgent) {
    writeConfig(GetParam().stored);
    desktop.nextChoice = QStringLiteral("/Users/zez/Movies");
    controller.chooseMediaFolder();

    EXPECT_EQ(config().at("directories"), GetParam().expected);
    // The summary is the first expected entry, followed by ", " and the chosen folder only when
    // the list holds two entries; a single-entry list shows just that entry.
    EXPECT_EQ(controller.mediaFolderSummary(),
              QString::fromStdString(GetParam().expected.at(0).get<std::string>()) +
                  (GetParam().expected.size() > 1 ? QStringLiteral(", /Users/zez/Movies") : QString()));
    EXPECT_TRUE(restartStartedAfterwards());
}

// A list holding a non-string entry counts as damaged and is replaced by the chosen folder alone;
// a folder already listed is not added twice.
INSTANTIATE_TEST_SUITE_P(
    Choices, MediaFolderChoice,
    ::testing::Values(MediaCase{"AddedAfterTheStoredOnes", R"({"directories": ["/Volumes/Media"]})",
                                nlohmann::json::array({"/Volumes/Media", "/Users/zez/Movies"})},
                      MediaCase{"AlreadyListedStaysOnce", R"({"directories": ["/Users/zez/Movies"]})",
                                nlohmann::json::array({"/Users/zez/Movies"})},
                      MediaCase{"DamagedListIsReplaced", R"({"directories": ["/Volumes/Media", 7]})",
                                nlohmann::json::array({"/Users/zez/Movies"})}),
    [](const auto& info) { return std::string(info.param.name); });

// The dialog says which folder it asks for and opens at the current choice; the desktop falls back on the
// home folder when there is none.
struct FolderDialogCase {
    const char* name;
    QByteArray stored; // empty: no configuration yet
    // The choose method under test, called through .* in the test body.
    void (CompanionController::*choose)();
    FolderPurpose purpose;
    // The folder the dialog should open at; nullopt means there is no usable current choice.
    std::optional<QString> current;
};

class FolderDialogRequest : public LibraryFolders, public ::testing::WithParamInterface<FolderDialogCase> {};

TEST_P(FolderDialogRequest, NamesThePurposeAndStartsAtTheCurrentChoice) {
    if (!GetParam().stored.isEmpty()) {
        writeConfig(GetParam().stored);
    }
    (controller.*GetParam().choose)();

    // Exactly one folder request per choice call.
    ASSERT_EQ(desktop.folderRequests.size(), 1U);
    EXPECT_EQ(desktop.folderRequests.front().purpose, GetParam().purpose);
    EXPECT_EQ(desktop.folderRequests.front().current, GetParam().current);
}

INSTANTIATE_TEST_SUITE_P(
    Dialogs, FolderDialogRequest,
    ::testing::Values(
        FolderDialogCase{.name = "FirstMediaFolder",
                         .stored = {},
                         .choose = &CompanionController::chooseMediaFolder,
                         .purpose = FolderPurpose::media,
                         .current = std::nullopt},
        FolderDialogCase{.name = "AnotherMediaFolderStartsAtTheLastOne",
                         .stored = R"({"directories": ["/Volumes/Media", "/Users/zez/Movies"]})",
                         .choose = &CompanionController::chooseMediaFolder,
                         .purpose = FolderPurpose::media,
                         .current = QStringLiteral("/Users/zez/Movies")},
        FolderDialogCase{.name = "DamagedMediaListStartsAtHome",
                         .stored = R"({"directories": ["/Volumes/Media", 7]})",
                         .choose = &CompanionController::chooseMediaFolder,
                         .purpose = FolderPurpose::media,
                         .current = std::nullopt},
        FolderDialogCase{.name = "FirstCookingFolder",
                         .stored = {},
                         .choose = &CompanionController::chooseCookingFolder,
                         .purpose = FolderPurpose::cooking,
                         .current = std::nullopt},
        FolderDialogCase{
            .name = "CookingFolderStartsAtTheCurrentOne",
            .stored = R"({"directories": ["/Volumes/Media"], "cookingDirectory": "/Users/zez/Recipes"})",
            .choose = &CompanionController::chooseCookingFolder,
            .purpose = FolderPurpose::cooking,
            .current = QStringLiteral("/Users/zez/Recipes")}),
    [](const auto& info) { return std::string(info.param.name); });

// With no configuration yet, a cooking choice writes a full default configuration, port 47821
// included, next to cookingDirectory.
TEST_F(LibraryFolders, CookingChoiceOnAFirstRunCreatesTheDefaultsFirst) {
    desktop.nextChoice = QStringLiteral("/Users/zez/Recipes");
    controller.chooseCookingFolder();

    const nlohmann::json written = config();
    EXPECT_EQ(written.at("cookingDirectory"), "/Users/zez/Recipes");
    EXPECT_EQ(written.at("port"), 47821);
    EXPECT_EQ(controller.cookingFolderSummary(), QStringLiteral("/Users/zez/Recipes"));
    EXPECT_TRUE(restartStartedAfterwards());
}

// An array is valid JSON but not an object; it is still reported with the not-valid-JSON message,
// the file is left byte for byte, and no restart starts.
TEST_F(LibraryFolders, ConfigurationThatIsNotAnObjectIsReportedAndKept) {
    writeConfig("[]");
    desktop.nextChoice = QStringLiteral("/Users/zez/Movies");
    controller.chooseMediaFolder();

    EXPECT_TRUE(controller.showingError());
    EXPECT_EQ(controller.errorMessage(), QStringLiteral("The Kelvane configuration is not valid JSON."));
    QFile file(configPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("[]"));
    EXPECT_FALSE(restartStartedAfterwards());
}

// nextChoice is never set and nothing is chosen: the desktop is asked twice, yet the home stays
// empty and no restart begins.
TEST_F(LibraryFolders, CancellingChangesNothing) {
    controller.chooseMediaFolder();
    controller.chooseCookingFolder();
    EXPECT_EQ(desktop.choices, 2);
    EXPECT_TRUE(QDir(home.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot));
    EXPECT_FALSE(restartStartedAfterwards());
}

// The logs folder must exist by the time the desktop is asked to open it.
TEST_F(LibraryFolders, OpeningTheLogsCreatesTheFolderFirst) {
    controller.openLogs();
    const QString logs = home.path() + QStringLiteral("/Library/Logs/Kelvane");
    EXPECT_TRUE(QFileInfo(logs).isDir());
    EXPECT_EQ(desktop.openedFolders, QStringList{logs});
}

} // namespace
} // namespace kelvane
