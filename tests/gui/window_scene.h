#pragma once

#include "app/companion_controller.h"
#include "app/mac_update_coordinator.h"
#include "gui/content_view.h"
#include "scripted_updater.h"
#include "support/fake_launchctl.h"
#include "support/fake_tailscale.h"
#include "support/recording_desktop.h"
#include "support/scripted_http_server.h"
#include "support/temp_home.h"

#include <QAbstractButton>
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <memory>
#include <optional>

namespace kelvane::testing {

inline const QString sceneVersion = QStringLiteral("2.0.0");

// What is on this Mac before the window opens.
struct SceneSetup {
    // The Tailscale double's status word; nullptr: Tailscale is not installed.
    const char* tailscale = "running";
    // A launch agent definition of this application carrying this version; nothing: none installed.
    std::optional<QString> installedVersion = std::nullopt;
    bool serveConfigured = false;
    // An agent of this version answers its health check on the configured port, from the process
    // launchctl reports for the job; otherwise nothing listens there and a health check fails at once.
    bool agentAnswers = false;
    QByteArray launchctlPrint = printsRunning;
    // Whether the window opens after the first refresh or while it is still checking.
    bool refreshed = true;
    // Linux's words and Tailscale flow instead of the product's macOS ones.
    bool onLinux = false;
};

// The real controller over a temporary home with the Tailscale and launchctl doubles, the real update
// coordinator over a scripted updater, and the real window over both.
class WindowScene {
public:
    explicit WindowScene(const SceneSetup& setup = {});
    ~WindowScene();

    // What the gallery opener was started with, one argument a line; empty when it never ran.
    QByteArray galleryOpenerArguments() const;
    // Lets the window draw what the controller and the coordinator announced: it redraws once per turn
    // of the event loop, not once per change.
    void settle() const;
    bool launchctlBootstrapped() const;

    TempHome home;
    FakeTailscale tailscale;
    std::optional<FakeLaunchctl> launchctl;
    RecordingDesktop desktop;
    std::optional<ScriptedHttpServer> agent;
    std::unique_ptr<CompanionController> controller;
    ScriptedUpdater* updater = nullptr;
    std::unique_ptr<MacUpdateCoordinator> updates;
    std::unique_ptr<ContentView> view;
};

// A pause that lasts until the test opens the gate.
class Gate : public QObject {
    Q_OBJECT

public:
    bool isOpen() const { return open_; }
    void open() {
        open_ = true;
        emit opened();
    }

signals:
    void opened();

private:
    bool open_ = false;
};
QCoro::Task<> waitAtGate(Gate* gate, std::chrono::milliseconds pause);

// The text a button shows, its mnemonic markers taken out as the user never sees them.
QString shownText(const QAbstractButton* button);
QAbstractButton* findButton(const QWidget& root, const QString& shown);
// The symbol name an icon widget (or button) shows.
QString shownSymbol(const QObject* widget);

} // namespace kelvane::testing
