/*
 * Saves PNG pictures of the window in common states into the build folder's screenshots directory,
 * and checks text contrast in a light and a dark palette. Screenshot::save flushes pending events,
 * grabs the view and writes name.png; the other suites reuse it. The Contrast suite swaps the
 * application palette in SetUp and restores it in TearDown. It samples the main button's fill with
 * mostCommonColour and compares that fill, and the footer links, against readableContrast.
 * ContrastRatio checks the helpers on fixed colours.
 */
#include "controller_actions.h"
#include "gui/action_row.h"
#include "gui/footer_row.h"
#include "gui/semantic_style.h"
#include "support/event_wait.h"
#include "window_scene.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QPushButton>
#include <gtest/gtest.h>

namespace kelvane {
namespace {

using testing::SceneSetup;

const SceneSetup running{.installedVersion = testing::sceneVersion, .serveConfigured = true};
const UpdateItem update = testing::updateTo(QStringLiteral("2.1.0"));

// Pictures of the window in the states people see most, kept in the build folder for looking at.
class Screenshot : public ::testing::Test {
public:
    static void save(testing::WindowScene& scene, const QString& name) {
        // Lets pending layout and repaints finish, so the grab shows the scene's final state.
        QApplication::processEvents();
        // The build directory comes from a compile-time definition; adjacent literals join into
        // one path.
        const QString folder = QStringLiteral(KELVANE_BUILD_DIR "/screenshots");
        // mkpath also succeeds when the folder already exists, so repeated runs pass.
        ASSERT_TRUE(QDir().mkpath(folder));
        const QImage picture = scene.view->grab().toImage();
        ASSERT_FALSE(picture.isNull());
        const QString file = folder + QLatin1Char('/') + name + QStringLiteral(".png");
        ASSERT_TRUE(picture.save(file)) << file.toStdString();
        // A non-empty file shows that the write actually produced image data.
        EXPECT_GT(QFile(file).size(), 0);
    }
};

TEST_F(Screenshot, TailscaleMissing) {
    testing::WindowScene scene({.tailscale = nullptr});
    save(scene, QStringLiteral("tailscale-missing"));
}

TEST_F(Screenshot, NeedsInstall) {
    testing::WindowScene scene;
    save(scene, QStringLiteral("needs-install"));
}

TEST_F(Screenshot, Running) {
    testing::WindowScene scene(running);
    save(scene, QStringLiteral("running"));
}

TEST_F(Screenshot, StoppedWithLaunchctlsMessage) {
    // The fake runs this shell text as launchctl print: it writes a two-line error to standard
    // error and exits non-zero, so the window shows the stopped state with that message.
    testing::WindowScene scene({.installedVersion = testing::sceneVersion,
                                .serveConfigured = true,
                                .launchctlPrint = "printf 'Bad request.\\nCould not find service "
                                                  "\"com.fennmoor.kelvane-agent\" in domain for user gui: "
                                                  "501\\n' >&2; exit 113"});
    save(scene, QStringLiteral("stopped"));
}

TEST_F(Screenshot, UpdateDownloading) {
    testing::WindowScene scene(running);
    scene.updater->delegate.updaterDidFindValidUpdate(update);
    // Shows the bar at 42 of 100 during the download.
    emit scene.controller->installerDownloadProgress(42, 100);
    save(scene, QStringLiteral("update-downloading"));
}

TEST_F(Screenshot, KeepTransfersHoldTheRelaunch) {
    testing::WindowScene scene(running);
    // One running job in the keep-jobs file is what holds the relaunch back.
    const QString jobs =
        scene.home.writeFile(QStringLiteral("Library/Application Support/Kelvane/cache/keep-jobs.json"),
                             R"({"jobs": [{"state": "running", "id": 7}], "version": 2})");
    testing::Gate poll;
    // Each pause between polls waits on the gate, so the test decides when the next poll happens
    // by opening it.
    scene.updates->setSleeper(
        [&poll](std::chrono::milliseconds pause) { return testing::waitAtGate(&poll, pause); });
    scene.updater->delegate.updaterDidDownloadUpdate(update);
    bool relaunched = false;
    // True means the relaunch is postponed, and the callback is kept for later.
    ASSERT_TRUE(scene.updater->delegate.updaterShouldPostponeRelaunch(update, [&] { relaunched = true; }));
    save(scene, QStringLiteral("keep-transfers-holding"));

    // The transfer ends; the held relaunch goes on.
    QFile::remove(jobs);
    // Removing the jobs file first means the next poll, released by the gate, finds no transfer.
    poll.open();
    // Allows up to ten seconds for the poll loop to run the held relaunch.
    EXPECT_TRUE(testing::waitUntil([&] { return relaunched; }, std::chrono::seconds(10)));
}

// A light and a dark desktop palette, as the window meets them.
struct PaletteCase {
    const char* name;
    QPalette palette;
};

// Link stays pure blue, so the test can tell whether the window replaces it with the accent
// colour.
QPalette darkPalette() {
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
    dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    dark.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3a));
    dark.setColor(QPalette::ButtonText, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Highlight, QColor(0x1b, 0x3a, 0x6b));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    dark.setColor(QPalette::Link, QColor(0x00, 0x00, 0xff));
    return dark;
}

class Contrast : public ::testing::TestWithParam<PaletteCase> {
protected:
    void SetUp() override {
        // Saved so TearDown can restore it, and later tests see the original palette.
        previous_ = QApplication::palette();
        QApplication::setPalette(GetParam().palette);
    }
    void TearDown() override { QApplication::setPalette(previous_); }

private:
    QPalette previous_;
};

// The colour most of a picture's pixels have: a button's fill, or a label's background.
QColor mostCommonColour(const QImage& picture) {
    // Counts each exact pixel value, so anti-aliased edges form separate, smaller counts.
    QHash<QRgb, int> counts;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            ++counts[picture.pixel(x, y)];
        }
    }
    // An empty picture leaves common at 0, which gives black. On a tie, the strict comparison
    // keeps whichever count the hash yields first, and hash order is unspecified.
    QRgb common = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            common = it.key();
        }
    }
    return QColor::fromRgb(common);
}

TEST_P(Contrast, ProminentTextAndLinksAreReadable) {
    testing::WindowScene scene(running);
    Screenshot::save(scene, QStringLiteral("running-") + QString::fromUtf8(GetParam().name).toLower());
    QPushButton* main = scene.view->actionRow()->mainButton();
    // RGB32 stores every pixel as opaque, so equal colours give equal keys regardless of alpha.
    const QImage drawn = main->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The middle band of the button, away from its border.
    const QImage inside = drawn.copy(drawn.rect().adjusted(4, drawn.height() / 3, -4, -drawn.height() / 3));
    const QColor fill = mostCommonColour(inside);
    const QColor text = main->palette().color(QPalette::ButtonText);
    EXPECT_GE(contrastRatio(fill, text), readableContrast)
        << "text " << text.name().toStdString() << " on " << fill.name().toStdString() << " given "
        << main->palette().color(QPalette::Button).name().toStdString();

    const QPalette windowColours = scene.view->palette();
    for (const QPushButton* link :
         {scene.view->footer()->refreshButton(), scene.view->footer()->openLogsButton()}) {
        const QColor linkText = link->palette().color(QPalette::ButtonText);
        EXPECT_NE(linkText, QColor(Qt::blue)) << "links take the accent colour, not pure blue";
        // Links must share the highlight's hue while still reading against the window colour.
        EXPECT_EQ(linkText.hue(), windowColours.color(QPalette::Highlight).hue());
        EXPECT_GE(contrastRatio(linkText, windowColours.color(QPalette::Window)), readableContrast);
    }
}

INSTANTIATE_TEST_SUITE_P(Palettes, Contrast,
                         ::testing::Values(PaletteCase{"Light", QPalette(QColor(0xef, 0xef, 0xef))},
                                           PaletteCase{"Dark", darkPalette()}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ContrastRatio, MatchesTheKnownExtremes) {
    // Black on white and a colour on itself give the largest and smallest ratios, 21 and 1.
    EXPECT_NEAR(contrastRatio(Qt::black, Qt::white), 21.0, 0.01);
    EXPECT_NEAR(contrastRatio(Qt::white, Qt::white), 1.0, 0.01);
    // White on the light blue the prominent button used to have.
    EXPECT_LT(contrastRatio(Qt::white, QColor(0x30, 0x8c, 0xc6)), readableContrast);
    // withContrast must turn that blue into one white text reads on.
    EXPECT_GE(contrastRatio(Qt::white, withContrast(QColor(0x30, 0x8c, 0xc6), Qt::white)), readableContrast);
    // The dark palette's highlight, adjusted against its window colour, must also become readable.
    EXPECT_GE(contrastRatio(withContrast(QColor(0x1b, 0x3a, 0x6b), QColor(0x2b, 0x2b, 0x2b)),
                            QColor(0x2b, 0x2b, 0x2b)),
              readableContrast);
}

} // namespace
} // namespace kelvane
