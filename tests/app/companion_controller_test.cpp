/*
 * Tests the controller's observable fields: the initial texts and values, that construction writes
 * nothing to disk, how the version is chosen, and how errors and folder summaries are announced.
 * Field writes are announced through willChange with a Field value before the new value is stored,
 * then through a per-field changed signal, and the tests record these in order. Two last tests
 * check Tailscale snapshot equality, where an empty string and no value differ, and an error's
 * user-facing sentence.
 */
#include "app/companion_controller.h"
#include "platform/platform_values.h"
#include "support/recording_desktop.h"
#include "support/temp_home.h"

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>
#include <vector>

namespace kelvane {
namespace {

using Field = CompanionController::Field;

class Controller : public ::testing::Test {
protected:
    testing::TempHome home;

    // Records every field write in the order the observers were told about it.
    void recordWrites(CompanionController& controller) {
        // This also catches writes that keep the same value, as the folder summary test relies on.
        QObject::connect(&controller, &CompanionController::willChange,
                         [this](Field field) { writes.push_back(field); });
    }

    std::vector<Field> writes;
};

TEST_F(Controller, StartsCheckingWithTheInitialTexts) {
    const CompanionController controller(home.platform());
    EXPECT_EQ(controller.status(), CompanionStatus::checking);
    EXPECT_EQ(controller.summary(), QStringLiteral("Checking the companion service…"));
    EXPECT_EQ(
        controller.detail(),
        QStringLiteral("Kelvane serves media directly from this Mac to devices on your Tailscale network."));
    EXPECT_FALSE(controller.installed());
    EXPECT_FALSE(controller.busy());
    EXPECT_EQ(controller.mediaFolderSummary(), QStringLiteral("No media folders selected"));
    EXPECT_EQ(controller.cookingFolderSummary(), QStringLiteral("Not configured"));
    EXPECT_FALSE(controller.showingError());
    EXPECT_TRUE(controller.errorMessage().isEmpty());
    EXPECT_FALSE(controller.serviceNeedsUpdate());
    EXPECT_EQ(controller.tailscaleSnapshot(), TailscaleSnapshot::checking());
    EXPECT_FALSE(controller.tailscaleServeReady());
    EXPECT_EQ(controller.layout().uid(), 501u);
    EXPECT_EQ(controller.mainActionLabel(), QStringLiteral("Checking…"));
}

TEST_F(Controller, InitialDetailOnLinuxNamesThisComputer) {
    Platform platform = home.platform();
    // Only the wording set changes; the rest of the platform is the fixture's.
    platform.words = linuxWords();
    const CompanionController controller(platform);
    EXPECT_EQ(controller.detail(),
              QStringLiteral("Kelvane serves media directly from this computer to devices on your Tailscale "
                             "network."));
}

TEST_F(Controller, ConstructionTouchesNoDisk) {
    const CompanionController controller(home.platform());
    // Any entry in the temporary home, even an empty folder, would fail this.
    EXPECT_TRUE(QDir(home.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot));
}

TEST_F(Controller, VersionComesFromTheBuildOrIsDevelopment) {
    EXPECT_EQ(CompanionController(home.platform(QStringLiteral("2.1.0"))).currentVersion(),
              QStringLiteral("2.1.0"));
    // Without a build version the controller reports Development.
    EXPECT_EQ(CompanionController(home.platform(std::nullopt)).currentVersion(),
              QStringLiteral("Development"));
}

// Two actions that fail for different reasons: an approved restart whose folder cannot be created, and a
// folder choice over a configuration that is not an object.
class ControllerErrors : public Controller {
protected:
    ControllerErrors() {
        // A file at the Updates path makes markApprovedUpdateRestart fail, and a JSON array as the
        // configuration makes chooseMediaFolder fail.
        home.writeFile(QStringLiteral("Library/Application Support/Kelvane/Updates"), "a file, not a folder");
        home.writeFile(QStringLiteral("Library/Application Support/Kelvane/gallery.config.json"), "[]");
        desktop.nextChoice = QStringLiteral("/Volumes/Media");
        // The desktop answers the folder dialog at once with the media path.
        controller.setDesktop(&desktop);
    }

    testing::RecordingDesktop desktop;
    // Built after home in the base class and after desktop, so both exist when the constructor
    // body uses them.
    CompanionController controller{home.platform()};
};

TEST_F(ControllerErrors, SecondErrorReplacesTheFirstAndDismissingKeepsIt) {
    recordWrites(controller);
    controller.markApprovedUpdateRestart();
    const QString first = controller.errorMessage();
    controller.chooseMediaFolder();
    EXPECT_NE(controller.errorMessage(), first);
    EXPECT_EQ(controller.errorMessage(), QStringLiteral("The Kelvane configuration is not valid JSON."));
    EXPECT_TRUE(controller.showingError());

    controller.dismissError();
    EXPECT_FALSE(controller.showingError());
    EXPECT_EQ(controller.errorMessage(), QStringLiteral("The Kelvane configuration is not valid JSON."));
    // Each failure writes errorMessage then showingError, and dismissing writes only showingError,
    // which gives 2 + 2 + 1 = 5 writes and explains why the message survives.
    EXPECT_EQ(writes, (std::vector<Field>{Field::errorMessage, Field::showingError, Field::errorMessage,
                                          Field::showingError, Field::showingError}));
}

TEST_F(ControllerErrors, ObserversAreToldBeforeTheValueChanges) {
    controller.markApprovedUpdateRestart();
    const QString oldText = controller.errorMessage();
    QString seenWhileAnnounced;
    QString seenAfterChange;
    // Reads the value inside the announcement, so seeing the old text proves the write comes after
    // willChange.
    QObject::connect(&controller, &CompanionController::willChange, [&](Field field) {
        if (field == Field::errorMessage) {
            seenWhileAnnounced = controller.errorMessage();
        }
    });
    QObject::connect(&controller, &CompanionController::errorMessageChanged,
                     [&] { seenAfterChange = controller.errorMessage(); });
    controller.chooseMediaFolder();
    EXPECT_EQ(seenWhileAnnounced, oldText);
    EXPECT_EQ(seenAfterChange, QStringLiteral("The Kelvane configuration is not valid JSON."));
}

TEST_F(Controller, FolderSummariesAreWrittenMediaFirstEvenWhenUnchanged) {
    home.writeFile(QStringLiteral("Library/Application Support/Kelvane/gallery.config.json"),
                   R"({"directories": ["/Volumes/Media"], "cookingDirectory": "/Users/zez/cooking"})");
    CompanionController controller(home.platform());
    QObject::connect(&controller, &CompanionController::willChange, [this](Field field) {
        if (field == Field::mediaFolderSummary || field == Field::cookingFolderSummary) {
            writes.push_back(field);
        }
    });
    // Two refreshes over an unchanged file still give two writes each, media before cooking.
    QCoro::waitFor(controller.refresh());
    QCoro::waitFor(controller.refresh());
    EXPECT_EQ(controller.mediaFolderSummary(), QStringLiteral("/Volumes/Media"));
    EXPECT_EQ(controller.cookingFolderSummary(), QStringLiteral("/Users/zez/cooking"));
    EXPECT_EQ(writes, (std::vector<Field>{Field::mediaFolderSummary, Field::cookingFolderSummary,
                                          Field::mediaFolderSummary, Field::cookingFolderSummary}));
}

TEST_F(Controller, PublishedFieldsAreProperties) {
    CompanionController controller(home.platform());
    // Reading by name through the meta-object shows that each field is a declared Qt property.
    EXPECT_EQ(controller.property("summary").toString(), QStringLiteral("Checking the companion service…"));
    EXPECT_EQ(controller.property("status").value<CompanionStatus>(), CompanionStatus::checking);
    EXPECT_EQ(controller.property("tailscaleSnapshot").value<TailscaleSnapshot>(),
              TailscaleSnapshot::checking());
    EXPECT_FALSE(controller.property("busy").toBool());
}

TEST(TailscaleTypes, CheckingSnapshotHasNoTexts) {
    // checking() leaves every optional text unset.
    EXPECT_EQ(TailscaleSnapshot::checking(),
              (TailscaleSnapshot{TailscaleConnectionState::checking, std::nullopt, std::nullopt, std::nullopt,
                                 std::nullopt}));
    // An empty QString is a value, not nullopt, so this snapshot differs from checking().
    EXPECT_NE(TailscaleSnapshot::checking(),
              (TailscaleSnapshot{TailscaleConnectionState::checking, std::nullopt, std::nullopt, QString(),
                                 std::nullopt}));
}

TEST(TailscaleTypes, ErrorDescribesItselfWithItsSentence) {
    const TailscaleIntegrationError error(QStringLiteral("Tailscale could not be opened."));
    // The free function returns the sentence the error was built with.
    EXPECT_EQ(userFacingDescription(error), QStringLiteral("Tailscale could not be opened."));
}

} // namespace
} // namespace kelvane
