/*
 * Tests what a relaunch does with the approved-restart marker. With no marker nothing is written.
 * With a marker and the installed agent at the new version, only one installed refresh happens. At
 * any other version a reinstall runs, seen as busy going true then false, and the marker is
 * removed even when the reinstall fails. Each test marks the restart with one controller and
 * finishes with a second at the new version that reads the same home.
 */
#include "app/companion_controller.h"
#include "installed_definition.h"
#include "support/temp_home.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <gtest/gtest.h>

namespace kelvane {
namespace {

using Field = CompanionController::Field;

// A launch after an approved update restart, with launchctl absent so any reinstall fails visibly.
class ApprovedUpdate : public ::testing::Test {
protected:
    ApprovedUpdate() {
        home.writeFile(QStringLiteral("Library/Application Support/Kelvane/gallery.config.json"), "{}");
    }

    // Writes an installed definition carrying the given version, to be compared with the
    // relaunched controller's version.
    void installDefinitionOf(const QString& version) const {
        testing::writeInstalledDefinition(home, true, version);
    }

    QString markerPath() const {
        return home.path() +
               QStringLiteral("/Library/Application Support/Kelvane/Updates/approved-restart.json");
    }

    // Subscribes before awaiting so every field write and busy transition of the finish step is
    // recorded.
    void finish(CompanionController& controller) {
        QObject::connect(&controller, &CompanionController::willChange,
                         [this](Field field) { writes.push_back(field); });
        QObject::connect(&controller, &CompanionController::busyChanged,
                         [this, &controller] { busyValues.push_back(controller.busy()); });
        QCoro::waitFor(controller.finishApprovedUpdateIfNeeded());
    }

    testing::TempHome home;
    std::vector<Field> writes;
    std::vector<bool> busyValues;
};

TEST_F(ApprovedUpdate, WithoutAMarkerNothingHappens) {
    CompanionController controller(home.platform(QStringLiteral("2.0.0")));
    finish(controller);
    EXPECT_TRUE(writes.empty());
}

TEST_F(ApprovedUpdate, SameVersionRefreshesOnceAndConsumesTheMarker) {
    installDefinitionOf(QStringLiteral("2.0.0"));
    // Marked by a 1.4.0 controller and finished by a 2.0.0 one, so the installed 2.0.0 matches the
    // new version.
    CompanionController controller(home.platform(QStringLiteral("1.4.0")));
    controller.markApprovedUpdateRestart();
    ASSERT_TRUE(QFile::exists(markerPath()));

    CompanionController relaunched(home.platform(QStringLiteral("2.0.0")));
    finish(relaunched);
    EXPECT_EQ(std::count(writes.begin(), writes.end(), Field::installed), 1);
    // No busy transitions means no reinstall was started.
    EXPECT_TRUE(busyValues.empty());
    EXPECT_FALSE(QFile::exists(markerPath()));
}

TEST_F(ApprovedUpdate, OtherVersionReinstallsAndConsumesTheMarkerEvenWhenThatFails) {
    installDefinitionOf(QStringLiteral("1.4.0"));
    CompanionController controller(home.platform(QStringLiteral("1.4.0")));
    controller.markApprovedUpdateRestart();

    CompanionController relaunched(home.platform(QStringLiteral("2.0.0")));
    finish(relaunched);
    // True then false shows that the reinstall ran and ended.
    EXPECT_EQ(busyValues, (std::vector<bool>{true, false}));
    // With launchctl absent the reinstall fails, and that failure is shown.
    EXPECT_TRUE(relaunched.showingError());
    EXPECT_FALSE(QFile::exists(markerPath()));
}

TEST_F(ApprovedUpdate, MarkerThatCannotBeWrittenIsShown) {
    // A file placed where the Updates folder belongs makes writing the marker fail.
    home.writeFile(QStringLiteral("Library/Application Support/Kelvane/Updates"),
                   "a file where the folder belongs");
    CompanionController controller(home.platform());
    controller.markApprovedUpdateRestart();
    EXPECT_TRUE(controller.showingError());
    EXPECT_FALSE(controller.errorMessage().isEmpty());
}

} // namespace
} // namespace kelvane
