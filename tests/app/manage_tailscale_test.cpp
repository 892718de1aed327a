/*
 * Tests the controller's manageTailscale action, which picks what to do from the Tailscale status
 * and the platform's TailscaleSetupMethod. For an installer package, it downloads Tailscale's
 * package from a ScriptedHttpsServer, which it trusts through the loopback certificates. It checks
 * the package's signer with a scripted pkgutil and then opens it. Once Tailscale is there, it
 * opens the application. For distribution packages, it opens a download page, a sign-in address or
 * the console page, or names a command to run. Each ManageCase row gives the URL the desktop must
 * receive, the resulting text, and whether a refresh ends the action. Separate tests cover reading
 * the status at the press, download progress, and a controller destroyed mid-download.
 */
#include "app/companion_controller.h"
#include "controller_actions.h"
#include "support/event_wait.h"
#include "support/fake_tailscale.h"
#include "support/files.h"
#include "support/recording_desktop.h"
#include "support/scripted_https_server.h"
#include "support/temp_home.h"
#include "support/test_certificates.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <memory>

namespace kelvane {
namespace {

using namespace std::chrono_literals;
using testing::HttpsAnswer;

// Both the path the server answers and the path in the installer address, so the download reaches
// this exact file.
const QString installerPath = QStringLiteral("/stable/Tailscale-latest-macos.pkg");
// Four bytes plus 64 KiB of filler; its size is what the final progress signal must report as both
// received and total.
const QByteArray package = "xar!" + QByteArray(64 * 1024, 'p');
// Text shown while downloading and verifying; failing cases expect it still showing, because the
// finish text is set only after the installer opens.
const QString downloading = QStringLiteral("Downloading Tailscale's signed installer…");
const QString verifying =
    QStringLiteral("Kelvane verifies the installer belongs to Tailscale before opening it.");
const QString finishSummary = QStringLiteral("Finish installing Tailscale");
const QString finishDetail = QStringLiteral("Approve the macOS VPN or system extension when asked, sign in, "
                                            "then return here and choose Refresh Status.");
const QString linuxSummary = QStringLiteral("Install Tailscale from your browser");
const QString linuxDetail = QStringLiteral(
    "Follow Tailscale's steps for your Linux distribution, run “sudo tailscale up” to sign in, "
    "then return here and choose Refresh Status.");
const QString signInAdvice = QStringLiteral(
    "Run “sudo tailscale up” in a terminal to sign in to Tailscale, then choose Refresh Status.");
const QString downloadPage = QStringLiteral("https://downloads.example.test/linux");
const QString consolePage = QStringLiteral("https://console.example.test/machines");
const QString authAddress = QStringLiteral("https://login.tailscale.com/a/1c9e5b2a7f3d"); // needs-login.json

// What the desktop is asked to open, if anything.
enum class Opened { nothing, installer, application, downloadPage, authAddress, consolePage };

// The defaults describe a Mac with no Tailscale, an application folder, a desktop that opens
// things, and a signed package; each case overrides only what differs.
struct ManageCase {
    const char* name = "";
    TailscaleSetupMethod method = TailscaleSetupMethod::installerPackage;
    // The Tailscale double's status word; "missing": no Tailscale; "checking": no refresh before the action.
    const char* tailscale = "missing";
    // Whether Tailscale.app's Contents/MacOS folder is created before the controller is built.
    bool applicationPresent = true;
    bool desktopAccepts = true;
    bool signedPackage = true;

    Opened opened = Opened::nothing;
    std::optional<QString> summary = std::nullopt; // nothing: left as the refresh set it
    std::optional<QString> detail = std::nullopt;
    std::optional<QString> error = std::nullopt;
    // When true, the action must end with a refresh, and summary and detail are not compared.
    bool refreshes = false;
};

// Lets gtest print a case by its name in failure output instead of dumping its bytes.
void PrintTo(const ManageCase& c, std::ostream* os) {
    *os << c.name;
}

// The Tailscale button against real parts: the Tailscale double, an HTTPS server with Tailscale's package
// and a pkgutil double, a recording desktop.
class ManageTailscale : public ::testing::Test {
protected:
    // Every test's server answers the installer path with package; application is a path inside
    // the home that exists only if a case creates it.
    ManageTailscale() {
        server.answer(installerPath, HttpsAnswer::file(package));
        application = home.path() + QStringLiteral("/Applications/Tailscale.app");
    }

    Platform platform(TailscaleSetupMethod method, bool signedPackage) {
        Platform result = home.platform();
        // Points the download at the local HTTPS server and approves both loopback names, so the
        // controller accepts the host.
        result.installer.address = server.url(QStringLiteral("localhost"), installerPath);
        result.installer.approvedHosts = {QStringLiteral("localhost"), QStringLiteral("127.0.0.1")};
        // pkgutil is a script that prints one signer line; the unsigned case prints a different
        // signer, which must stop the installer from opening.
        result.systemPaths.pkgutil =
            home.writeScript(QStringLiteral("bin/pkgutil"),
                             signedPackage ? "echo 'Developer ID Installer: Tailscale Inc. (W5364U7YZB)'"
                                           : "echo 'Developer ID Installer: Someone Else (Q7ZB2X9KLM)'");
        result.systemPaths.tailscaleApplication = application;
        result.tailscaleSetup = TailscaleSetup{
            .method = method,
            .downloadPage = downloadPage,
            .consolePage = consolePage,
        };
        return result;
    }

    std::unique_ptr<CompanionController> controllerFor(TailscaleSetupMethod method,
                                                       bool signedPackage = true) {
        auto controller = std::make_unique<CompanionController>(platform(method, signedPackage));
        controller->setDesktop(&desktop);
        // The loopback authority makes the TLS connection to the ScriptedHttpsServer succeed.
        controller->setInstallerTrust({testing::loopbackCertificates().authority});
        return controller;
    }

    // Where the downloaded package is expected to land; the installer cases expect the desktop to
    // receive this file.
    QString installedPackage() const {
        return home.path() + QStringLiteral("/Library/Caches/Kelvane/Installers/Tailscale.pkg");
    }

    // Maps an Opened value to the URL the desktop must have received; the test compares against an
    // empty list for nothing, so that branch is not used there.
    QUrl expected(Opened opened) const {
        switch (opened) {
        case Opened::nothing:
            return {};
        case Opened::installer:
            return QUrl::fromLocalFile(installedPackage());
        case Opened::application:
            return QUrl::fromLocalFile(application);
        case Opened::downloadPage:
            return QUrl(downloadPage);
        case Opened::authAddress:
            return QUrl(authAddress);
        case Opened::consolePage:
            return QUrl(consolePage);
        }
        // Reached only for a value outside the enum.
        return {};
    }

    testing::TempHome home;
    testing::FakeTailscale tailscale;
    testing::ScriptedHttpsServer server;
    testing::RecordingDesktop desktop;
    QString application;
};

class ManageTailscaleStates : public ManageTailscale, public ::testing::WithParamInterface<ManageCase> {};

TEST_P(ManageTailscaleStates, DoWhatTheStateCallsFor) {
    const ManageCase& c = GetParam();
    const QString word = QString::fromUtf8(c.tailscale);
    // "missing" leaves Tailscale out of the candidates; "checking" installs it as running but
    // skips the refresh below, so the action runs before any refresh.
    if (word != QLatin1String("missing")) {
        home.tailscaleCandidates = tailscale.candidates();
        tailscale.setStatus(word == QLatin1String("checking") ? QStringLiteral("running") : word);
    }
    if (c.applicationPresent) {
        // Creating Contents/MacOS makes the application folder present.
        QDir().mkpath(application + QStringLiteral("/Contents/MacOS"));
    }
    desktop.acceptsOpening = c.desktopAccepts;
    const std::unique_ptr<CompanionController> controller = controllerFor(c.method, c.signedPackage);
    if (word != QLatin1String("checking")) {
        testing::runAction(*controller, &CompanionController::refresh);
    }
    // Captured so cases that leave summary or detail unset can require them unchanged.
    const QString summaryBefore = controller->summary();
    const QString detailBefore = controller->detail();

    // Each refresh starts by setting the status to checking; busy changes are recorded in between.
    QStringList events;
    // Connected only after the first refresh, so the events list holds just what manageTailscale
    // does.
    QObject::connect(controller.get(), &CompanionController::statusChanged, [&] {
        if (controller->status() == CompanionStatus::checking) {
            events.append(QStringLiteral("refresh"));
        }
    });
    QObject::connect(controller.get(), &CompanionController::busyChanged, [&] {
        events.append(controller->busy() ? QStringLiteral("busy") : QStringLiteral("idle"));
    });
    testing::runAction(*controller, &CompanionController::manageTailscale);

    // A refreshing case must give busy, refresh, idle in that order; any other case must give only
    // busy then idle.
    EXPECT_EQ(events, c.refreshes ? (QStringList{QStringLiteral("busy"), QStringLiteral("refresh"),
                                                 QStringLiteral("idle")})
                                  : (QStringList{QStringLiteral("busy"), QStringLiteral("idle")}));
    EXPECT_EQ(desktop.openedUrls,
              c.opened == Opened::nothing ? QList<QUrl>{} : QList<QUrl>{expected(c.opened)});
    // A refresh sets summary and detail from the new state, so they are compared only when no
    // refresh ran.
    if (!c.refreshes) {
        EXPECT_EQ(controller->summary(), c.summary.value_or(summaryBefore));
        EXPECT_EQ(controller->detail(), c.detail.value_or(detailBefore));
    }
    EXPECT_EQ(controller->showingError(), c.error.has_value());
    EXPECT_EQ(controller->errorMessage(), c.error.value_or(QString()));
    EXPECT_FALSE(controller->busy());
}

INSTANTIATE_TEST_SUITE_P(
    MacInstallerPackage, ManageTailscaleStates,
    ::testing::Values(
        ManageCase{.name = "CheckingDoesNothing", .tailscale = "checking"},
        ManageCase{.name = "MissingDownloadsChecksAndOpensTheInstaller",
                   .opened = Opened::installer,
                   .summary = finishSummary,
                   .detail = finishDetail},
        ManageCase{.name = "InstallerWithoutTailscalesSignatureIsNotOpened",
                   .signedPackage = false,
                   .summary = downloading,
                   .detail = verifying,
                   .error = QStringLiteral("The downloaded Tailscale installer did not have Tailscale's "
                                           "expected Apple signature.")},
        ManageCase{.name = "DesktopRefusingTheInstaller",
                   .desktopAccepts = false,
                   .opened = Opened::installer,
                   .summary = downloading,
                   .detail = verifying,
                   .error = QStringLiteral("The Tailscale installer could not be opened.")},
        ManageCase{.name = "NeedsSignInOpensTheApplication",
                   .tailscale = "needs-login",
                   .opened = Opened::application},
        ManageCase{.name = "ConnectedOpensTheApplicationThenRefreshes",
                   .tailscale = "running",
                   .opened = Opened::application,
                   .refreshes = true},
        ManageCase{.name = "ConnectedWithTheDesktopRefusingStillRefreshes",
                   .tailscale = "running",
                   .desktopAccepts = false,
                   .opened = Opened::application,
                   .error = QStringLiteral("Tailscale could not be opened."),
                   .refreshes = true},
        ManageCase{.name = "UnavailableWithoutTheApplication",
                   .tailscale = "stopped",
                   .applicationPresent = false,
                   .error = QStringLiteral("Tailscale is not installed yet.")}),
    [](const ::testing::TestParamInfo<ManageCase>& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    LinuxDistributionPackages, ManageTailscaleStates,
    ::testing::Values(
        ManageCase{.name = "MissingOpensTheDownloadPage",
                   .method = TailscaleSetupMethod::distributionPackages,
                   .opened = Opened::downloadPage,
                   .summary = linuxSummary,
                   .detail = linuxDetail},
        ManageCase{.name = "DesktopRefusingTheDownloadPage",
                   .method = TailscaleSetupMethod::distributionPackages,
                   .desktopAccepts = false,
                   .opened = Opened::downloadPage,
                   .error = QStringLiteral("Tailscale's download page could not be opened. Visit ") +
                            downloadPage + QStringLiteral(" to install Tailscale.")},
        ManageCase{.name = "SignInUnderWayOpensItsAddress",
                   .method = TailscaleSetupMethod::distributionPackages,
                   .tailscale = "needs-login",
                   .opened = Opened::authAddress},
        ManageCase{.name = "LoggedOutNamesTheCommand",
                   .method = TailscaleSetupMethod::distributionPackages,
                   .tailscale = "logged-out",
                   .error = signInAdvice},
        ManageCase{.name = "StoppedNamesTheCommand",
                   .method = TailscaleSetupMethod::distributionPackages,
                   .tailscale = "stopped",
                   .error = signInAdvice},
        ManageCase{.name = "TailscaledStoppedSaysHowToStartIt",
                   .method = TailscaleSetupMethod::distributionPackages,
                   .tailscale = "daemon-down-linux",
                   .error = QStringLiteral("Tailscale is not running on this computer. Start it with “sudo "
                                           "systemctl start tailscaled”, then choose Refresh Status.")},
        ManageCase{.name = "ConnectedOpensTheConsoleThenRefreshes",
                   .method = TailscaleSetupMethod::distributionPackages,
                   .tailscale = "running",
                   .opened = Opened::consolePage,
                   .refreshes = true},
        ManageCase{.name = "SignInPageRefused",
                   .method = TailscaleSetupMethod::distributionPackages,
                   .tailscale = "needs-login",
                   .desktopAccepts = false,
                   .opened = Opened::authAddress,
                   .error = QStringLiteral("Tailscale could not be opened in your browser. Visit ") +
                            authAddress + QStringLiteral(" instead.")}),
    [](const ::testing::TestParamInfo<ManageCase>& info) { return info.param.name; });

// The refresh reads logged-out; the status then changes, and the action must read it again at the
// press to open the auth address without an error.
TEST_F(ManageTailscale, LinuxSignInReadsTheStatusAtThePress) {
    home.tailscaleCandidates = tailscale.candidates();
    tailscale.setStatus(QStringLiteral("logged-out"));
    const std::unique_ptr<CompanionController> controller =
        controllerFor(TailscaleSetupMethod::distributionPackages);
    testing::runAction(*controller, &CompanionController::refresh);
    // A sign-in started from a terminal after the last refresh.
    tailscale.setStatus(QStringLiteral("needs-login"));

    testing::runAction(*controller, &CompanionController::manageTailscale);
    EXPECT_EQ(desktop.openedUrls, QList<QUrl>{QUrl(authAddress)});
    EXPECT_FALSE(controller->showingError());
}

TEST_F(ManageTailscale, DownloadProgressReachesTheWindow) {
    const std::unique_ptr<CompanionController> controller =
        controllerFor(TailscaleSetupMethod::installerPackage);
    testing::runAction(*controller, &CompanionController::refresh);
    QList<std::pair<qint64, qint64>> progress;
    // Progress arrives as received and total pairs; the last pair must equal the package size for
    // both.
    QObject::connect(controller.get(), &CompanionController::installerDownloadProgress,
                     [&](qint64 received, qint64 total) {
                         progress.append({received, total});
                     });

    testing::runAction(*controller, &CompanionController::manageTailscale);
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.constLast(), (std::pair<qint64, qint64>{package.size(), package.size()}));
}

TEST_F(ManageTailscale, ControllerGoneDuringTheDownloadOpensNothingAfterwards) {
    HttpsAnswer slow = HttpsAnswer::file(package);
    // The answer is delayed by 300 ms, so the controller can be destroyed while the download is
    // still running.
    slow.delay = 300ms;
    server.answer(installerPath, slow);
    auto controller = controllerFor(TailscaleSetupMethod::installerPackage);
    testing::runAction(*controller, &CompanionController::refresh);

    // startAction returns at once, so busy and the downloading summary can be checked while the
    // request is outstanding.
    controller->startAction(&CompanionController::manageTailscale);
    ASSERT_TRUE(testing::waitUntil([&] { return !server.requests().isEmpty(); }, 30s));
    EXPECT_TRUE(controller->busy());
    EXPECT_EQ(controller->summary(), downloading);
    // The controller is destroyed mid-download; the file still arrives, and a further 200 ms of
    // event processing gives any continuation time to run, so an empty openedUrls shows nothing
    // reached the desktop.
    controller.reset();

    // The download runs to its end; nothing may follow it.
    ASSERT_TRUE(testing::waitUntil([&] { return QFileInfo::exists(installedPackage()); }, 30s));
    testing::processEventsFor(200ms);
    EXPECT_TRUE(desktop.openedUrls.isEmpty());
}

} // namespace
} // namespace kelvane
