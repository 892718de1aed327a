/*
 * Checks that opening the gallery runs the bundled runtime with the opener script and an address,
 * passes the app version in the environment, and turns failures into the controller's error
 * message. The fixture puts a shell script where the runtime belongs. The script writes its
 * arguments and the app-version variable to files beside itself, then runs the test's answer, so
 * each test can check both what was passed and what the user is told. arrange must run first,
 * because it builds the controller and waits for its refresh.
 */
#include "app/companion_controller.h"
#include "installed_definition.h"
#include "support/fake_launchctl.h"
#include "support/temp_home.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <gtest/gtest.h>

namespace kelvane {
namespace {

// The gallery opener as the controller runs it: the runtime with the script and an address. The runtime
// here is a script that records what it was given and answers as the test asks.
class OpenGallery : public ::testing::Test {
protected:
    // Points the temporary home's resources at Resources and writes the fake runtime there. The
    // answer is appended as the script's last commands, so it decides the exit status and any
    // stderr text. The opener and agent scripts are only one-line stubs, written so that both
    // files exist.
    void writeResources(const QByteArray& answer) {
        home.resources = home.path() + QStringLiteral("/Resources");
        // In a shell script, $0 is the script's own path, so the records land at runtime +
        // ".arguments" and runtime + ".version". These are the paths that recorded() reads.
        runtime = home.writeScript(QStringLiteral("Resources/runtime/bin/node"),
                                   "printf '%s\\n' \"$@\" > \"$0.arguments\"\n"
                                   "printf '%s' \"$KELVANE_APP_VERSION\" > \"$0.version\"\n" +
                                       answer + "\n");
        home.writeFile(QStringLiteral("Resources/agent/open-gallery.mjs"), "// opener\n");
        home.writeFile(QStringLiteral("Resources/agent/server.mjs"), "// agent\n");
    }

    // With withResources false, home.resources is reset, so the controller has no runtime to find.
    // That is how the NoResources failure case arises.
    void arrange(const QByteArray& answer, bool withResources = true) {
        if (withResources) {
            writeResources(answer);
        } else {
            home.resources.reset();
        }
        // An installed companion of this application, so opening does not install first.
        home.writeFile(QStringLiteral("Library/Application Support/Kelvane/gallery.config.json"), "{}");
        testing::writeInstalledDefinition(home, true, std::nullopt);
        controller = std::make_unique<CompanionController>(home.platform(QStringLiteral("5.1.0")));
        QCoro::waitFor(controller->refresh());
    }

    // A missing record file means the script never ran. Tests compare against the literal "<not
    // run>" to assert this.
    QByteArray recorded(const char* suffix) const {
        QFile file(runtime + QLatin1String(suffix));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<not run>");
    }

    testing::TempHome home;
    QString runtime;
    std::unique_ptr<CompanionController> controller;
};

// printf '%s\n' writes one argument per line. So the expected text is the opener script's path,
// then the gallery URL, each ending in a newline; "5.1.0" is the version given in arrange.
TEST_F(OpenGallery, StartPageGoesToTheScriptWithTheRuntimeEnvironment) {
    arrange("exit 0");
    QCoro::waitFor(controller->openGallery());

    EXPECT_EQ(recorded(".arguments"), (home.path() + QStringLiteral("/Resources/agent/open-gallery.mjs\n") +
                                       productWebOrigins().galleryURL + QStringLiteral("\n"))
                                          .toUtf8());
    EXPECT_EQ(recorded(".version"), QByteArray("5.1.0"));
    EXPECT_FALSE(controller->showingError());
}

// The link must arrive unchanged, query included, as the last argument.
TEST_F(OpenGallery, IncomingLinkIsPassedExactlyAsReceived) {
    arrange("exit 0");
    QCoro::waitFor(controller->openGallery(QStringLiteral("kelvane://albums/42?from=phone")));
    EXPECT_TRUE(recorded(".arguments").endsWith("\nkelvane://albums/42?from=phone\n"));
}

// The failed installation has told the user why; opening the gallery after it would only fail again.
TEST_F(OpenGallery, FailedInstallationDoesNotOpenTheGallery) {
    // arrange is skipped on purpose: no definition is installed, so openGallery installs first.
    // The replaced sleeper returns at once, so the health-check waits take no real time. The
    // install leaves installed() true but sets an error, and the script must never run.
    writeResources("exit 0");
    const testing::FakeLaunchctl launchctl(home, {});
    home.launchctl = launchctl.path();
    CompanionController notInstalled(home.platform(QStringLiteral("5.1.0")));
    notInstalled.setHealthSleeper([](std::chrono::milliseconds) -> QCoro::Task<> { co_return; });
    QCoro::waitFor(notInstalled.openGallery());

    EXPECT_TRUE(notInstalled.installed());
    EXPECT_EQ(notInstalled.errorMessage(),
              QStringLiteral("The background companion did not answer its health check after restarting."));
    EXPECT_EQ(recorded(".arguments"), QByteArray("<not run>"));
}

struct FailureCase {
    const char* name;
    QByteArray answer;
    bool withResources;
    QString message;
};

class OpenGalleryFailure : public OpenGallery, public ::testing::WithParamInterface<FailureCase> {};

// The echo's trailing newline is missing from the expected message, so the script's stderr is
// shown without it. A silent failure gets the fallback text.
TEST_P(OpenGalleryFailure, IsShownWithTheScriptsWordsOrOurs) {
    arrange(GetParam().answer, GetParam().withResources);
    QCoro::waitFor(controller->openGallery());
    EXPECT_TRUE(controller->showingError());
    EXPECT_EQ(controller->errorMessage(), GetParam().message);
}

// The last argument names each instance after its case's name field.
INSTANTIATE_TEST_SUITE_P(
    Failures, OpenGalleryFailure,
    ::testing::Values(
        FailureCase{"ScriptExplains", "echo 'xdg-open was not found' >&2; exit 1", true,
                    QStringLiteral("xdg-open was not found")},
        FailureCase{"ScriptSilent", "exit 2", true, QStringLiteral("The gallery could not be opened.")},
        FailureCase{"NoResources", "", false,
                    QStringLiteral("The companion runtime is missing. Reinstall Kelvane for Mac.")}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace kelvane
