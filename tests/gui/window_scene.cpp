/*
 * Builds the window test scene. It starts from a temporary home holding a fake launchctl, a node
 * script that logs its arguments in place of the gallery opener, and a gallery config naming a
 * free loopback port. Depending on the setup it adds a scripted agent answering health checks on
 * that port, a Tailscale double with serve configured, and an installed launch agent definition.
 * From that home it builds the platform values, the real controller and the update coordinator,
 * then shows the content view. The helpers read back what the fakes recorded, wait for redraws,
 * hold coroutines at a gate, and find buttons by their visible text.
 */
#include "window_scene.h"

#include "installed_definition.h"
#include "platform/platform_values.h"
#include "support/event_wait.h"
#include "support/free_port.h"
#include "tailscale/tailscale_cli.h"

#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <QFile>
#include <gtest/gtest.h>

namespace kelvane::testing {

namespace {

// Given to the controller as its health sleeper, so any pause it takes between health checks
// returns at once.
QCoro::Task<> noPause(std::chrono::milliseconds) {
    co_return;
}

} // namespace

WindowScene::WindowScene(const SceneSetup& setup) {
    // The fake launchctl is created inside the home, and its path is then handed to home so that
    // the platform built below uses it.
    launchctl.emplace(home, FakeLaunchctlBehaviour{.print = setup.launchctlPrint});
    home.launchctl = launchctl->path();
    // The gallery opener records its arguments instead of opening a browser.
    home.resources = home.path() + QStringLiteral("/Resources");
    // The script appends each of its arguments, one per line, to $0.arguments beside itself, which
    // galleryOpenerArguments reads back.
    home.writeScript(QStringLiteral("Resources/runtime/bin/node"),
                     "printf '%s\\n' \"$@\" >> \"$0.arguments\"\n");
    home.writeFile(QStringLiteral("Resources/agent/open-gallery.mjs"), "// opener\n");
    home.writeFile(QStringLiteral("Resources/agent/server.mjs"), "// agent\n");
    // The config names a port in every scene; only agentAnswers puts a server on it.
    const quint16 port = freeLoopbackPort();
    if (setup.agentAnswers) {
        agent.emplace(port);
        // The health answer carries sceneVersion and printedPid as the agent's version and process
        // id.
        agent->answerAt("/api/health",
                        ScriptedAnswer::respond(200, "{\"appVersion\": \"" + sceneVersion.toUtf8() +
                                                         "\", \"pid\": " + printedPid + "}"));
    }
    home.writeFile(QStringLiteral("Library/Application Support/Kelvane/gallery.config.json"),
                   QByteArray("{\"port\": ") + QByteArray::number(port) +
                       ", \"directories\": [\"/Volumes/Media\"]}");
    if (setup.tailscale != nullptr) {
        home.tailscaleCandidates = tailscale.candidates();
        tailscale.setStatus(QString::fromUtf8(setup.tailscale));
        if (setup.serveConfigured) {
            // Serve is configured through the real TailscaleCli against the double, for the same
            // port the gallery config names.
            TailscaleCli(tailscale.candidates()).configureServe(port);
        }
    }
    if (setup.installedVersion) {
        writeInstalledDefinition(home, true, setup.installedVersion);
    }

    Platform platform = home.platform(sceneVersion);
    // Should a test reach the installer download, it fails here instead of going out to the internet.
    platform.installer.address = QStringLiteral("https://127.0.0.1:9/Tailscale-latest-macos.pkg");
    if (setup.onLinux) {
        platform.tailscaleSetup = linuxTailscaleSetup();
        platform.words = linuxWords();
    }
    // The controller takes the platform by move, so every change to it above must come before this
    // line.
    controller = std::make_unique<CompanionController>(std::move(platform));
    controller->setDesktop(&desktop);
    controller->setHealthSleeper(noPause);
    // The factory keeps a raw pointer to the updater it creates and hands ownership to the
    // coordinator, so updater is valid only while updates lives.
    updates = std::make_unique<MacUpdateCoordinator>(controller.get(), [this](UpdaterDelegate& delegate) {
        auto scripted = std::make_unique<ScriptedUpdater>(delegate);
        updater = scripted.get();
        return scripted;
    });
    if (setup.refreshed) {
        // waitFor runs the event loop until the first refresh completes, so the view is built over
        // a controller that has finished checking.
        QCoro::waitFor(controller->refresh());
    }
    view = std::make_unique<ContentView>(*controller, *updates);
    view->resize(720, 720);
    view->show();
}

WindowScene::~WindowScene() {
    // The view is released before the coordinator, and the coordinator before the controller,
    // since the view holds both and the coordinator holds the controller.
    view.reset();
    updates.reset();
    controller.reset();
}

QByteArray WindowScene::galleryOpenerArguments() const {
    QFile file(home.path() + QStringLiteral("/Resources/runtime/bin/node.arguments"));
    // A missing file means the opener never ran, which gives the empty result.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WindowScene::settle() const {
    QCoreApplication::processEvents();
    // processEvents first delivers queued announcements to the view; then the test waits up to
    // five seconds for the pending redraw and fails if it is still pending.
    EXPECT_TRUE(waitUntil([this] { return !view->redrawPending(); }, std::chrono::seconds(5)));
}

bool WindowScene::launchctlBootstrapped() const {
    for (const QString& call : launchctl->calls()) {
        if (call.startsWith(QStringLiteral("[bootstrap]"))) {
            return true;
        }
    }
    return false;
}

// The pause length is ignored: the coroutine returns at once when the gate is already open, and
// otherwise waits for opened.
QCoro::Task<> waitAtGate(Gate* gate, std::chrono::milliseconds) {
    if (!gate->isOpen()) {
        co_await qCoro(gate, &Gate::opened);
    }
}

QString shownText(const QAbstractButton* button) {
    const QString text = button->text();
    QString shown;
    for (qsizetype index = 0; index < text.size(); ++index) {
        // An ampersand followed by another character is dropped and that character kept, so
        // &Install becomes Install and && becomes &; a trailing lone & stays.
        if (text[index] == QLatin1Char('&') && index + 1 < text.size()) {
            ++index;
        }
        shown.append(text[index]);
    }
    return shown;
}

QAbstractButton* findButton(const QWidget& root, const QString& shown) {
    // The first button in findChildren order whose visible text matches wins; with no match the
    // failure is recorded and null is returned.
    for (QAbstractButton* button : root.findChildren<QAbstractButton*>()) {
        if (shownText(button) == shown) {
            return button;
        }
    }
    ADD_FAILURE() << "no button showing " << shown.toStdString();
    return nullptr;
}

QString shownSymbol(const QObject* widget) {
    // A widget without a symbol property gives an empty string.
    return widget->property("symbol").toString();
}

} // namespace kelvane::testing
