#pragma once

#include "app/companion_status.h"
#include "app/refresh_decision.h"
#include "app/status_presentation.h"
#include "platform/desktop.h"
#include "platform/platform.h"
#include "platform/sleeper.h"
#include "service/agent_service.h"
#include "service/companion_layout.h"
#include "state/gallery_config_file.h"
#include "state/user_action_lock.h"
#include "tailscale/installer_download.h"
#include "tailscale/tailscale_cli.h"
#include "tailscale/tailscale_snapshot.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

Q_DECLARE_METATYPE(kelvane::TailscaleSnapshot)

namespace kelvane {

// The application's one model object: everything the window shows about the background companion, the
// library folders and Tailscale, and every action the user can start. All of it lives on the main thread.
class CompanionController : public QObject {
    Q_OBJECT
    Q_PROPERTY(kelvane::CompanionStatus status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString summary READ summary NOTIFY summaryChanged)
    Q_PROPERTY(QString detail READ detail NOTIFY detailChanged)
    Q_PROPERTY(bool installed READ installed NOTIFY installedChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString mediaFolderSummary READ mediaFolderSummary NOTIFY mediaFolderSummaryChanged)
    Q_PROPERTY(QString cookingFolderSummary READ cookingFolderSummary NOTIFY cookingFolderSummaryChanged)
    Q_PROPERTY(bool showingError READ showingError NOTIFY showingErrorChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(bool serviceNeedsUpdate READ serviceNeedsUpdate NOTIFY serviceNeedsUpdateChanged)
    Q_PROPERTY(
        kelvane::TailscaleSnapshot tailscaleSnapshot READ tailscaleSnapshot NOTIFY tailscaleSnapshotChanged)
    Q_PROPERTY(bool tailscaleServeReady READ tailscaleServeReady NOTIFY tailscaleServeReadyChanged)
    Q_PROPERTY(QString serveTurnOnAddress READ serveTurnOnAddress NOTIFY serveTurnOnAddressChanged)

public:
    // The published fields, in declaration order. Every write to one of them first emits willChange for
    // it, then stores the value, then emits the field's own change signal.
    enum class Field {
        status,
        summary,
        detail,
        installed,
        busy,
        mediaFolderSummary,
        cookingFolderSummary,
        showingError,
        errorMessage,
        serviceNeedsUpdate,
        tailscaleSnapshot,
        tailscaleServeReady,
        serveTurnOnAddress,
    };
    Q_ENUM(Field)

    explicit CompanionController(Platform platform, QObject* parent = nullptr);

    CompanionStatus status() const { return status_; }
    const QString& summary() const { return summary_; }
    const QString& detail() const { return detail_; }
    bool installed() const { return installed_; }
    bool busy() const { return busy_; }
    const QString& mediaFolderSummary() const { return mediaFolderSummary_; }
    const QString& cookingFolderSummary() const { return cookingFolderSummary_; }
    bool showingError() const { return showingError_; }
    const QString& errorMessage() const { return errorMessage_; }
    bool serviceNeedsUpdate() const { return serviceNeedsUpdate_; }
    const TailscaleSnapshot& tailscaleSnapshot() const { return tailscaleSnapshot_; }
    bool tailscaleServeReady() const { return tailscaleServeReady_; }
    // Where the user turns Tailscale Serve on for the tailnet, after the last Install & Start found it off;
    // empty otherwise.
    const QString& serveTurnOnAddress() const { return serveTurnOnAddress_; }

    // Derived texts and flags, recomputed from the published fields on every read.
    PresentationState presentationState() const;
    bool readyForGallery() const { return kelvane::readyForGallery(presentationState()); }
    QString mainActionLabel() const { return kelvane::mainActionLabel(presentationState()); }
    QString mainActionSymbol() const { return kelvane::mainActionSymbol(presentationState()); }
    QString serviceActionLabel() const { return kelvane::serviceActionLabel(presentationState()); }
    QString serviceActionSymbol() const { return kelvane::serviceActionSymbol(presentationState()); }
    bool tailscaleReady() const { return kelvane::tailscaleReady(presentationState()); }
    QString tailscaleSymbol() const { return kelvane::tailscaleSymbol(presentationState()); }
    QString tailscaleSummary() const { return kelvane::tailscaleSummary(presentationState()); }
    QString tailscaleDetail() const { return kelvane::tailscaleDetail(presentationState()); }
    QString tailscaleActionLabel() const { return kelvane::tailscaleActionLabel(presentationState()); }

    // The one way the shells (window, menu, links, command line) start an asynchronous user action. It
    // starts once the caller has returned, runs as a task the controller keeps, and never runs when the
    // controller is gone by then; actionsFinished follows when no action is left running.
    using Action = std::function<QCoro::Task<>(CompanionController&)>;
    void startAction(Action action);
    bool hasRunningActions() const { return runningActions_ > 0; }

    // The user actions.
    // Start-up: the first refresh, then finishing an update whose restart was approved.
    QCoro::Task<> launch();
    // Looks at what is really installed, configured and running and decides the companion's status. It
    // never fails and never suspends; every problem ends up as a status.
    QCoro::Task<> refresh();
    // Install & Start, Repair & Restart and Finish Update: prepares local state, installs the agent, proves
    // it answers with the expected version (falling back to the previous agent when it does not), turns on
    // Tailscale Serve and refreshes. Never fails; problems reach the user through the error fields.
    QCoro::Task<> installAndStart();
    // The window's service button (and its main button when the gallery cannot be opened yet): Install &
    // Start when the agent needs an update or Tailscale is connected, otherwise the Tailscale action.
    QCoro::Task<> performServiceAction();
    // The Tailscale button: fetches, verifies and opens Tailscale's installer when it is missing, otherwise
    // opens Tailscale so the user can sign in. Never fails; problems reach the user through the error fields.
    QCoro::Task<> manageTailscale();
    // A folder choice is recorded in the configuration, then the agent is restarted for it.
    void chooseMediaFolder();
    void chooseCookingFolder();
    // The gallery opens through the agent's open-gallery script, installing the companion first when
    // needed; the logs folder opens in the file browser.
    QCoro::Task<> openGallery(std::optional<QString> requestedURL = std::nullopt);
    void openLogs();
    // Opens serveTurnOnAddress in the browser; a refusal is reported as an error.
    void openServeTurnOnPage();
    // The window calls this when the user dismisses the alert; the message stays.
    void dismissError();

    // What the update coordinator relies on: the copy of the current agent kept for a failed update to
    // fall back on, Keep transfers that hold a restart back, and the marker that carries an approved
    // update across the relaunch.
    void prepareAgentRollback() const;
    bool hasActiveKeepTransfers() const;
    void markApprovedUpdateRestart();
    QCoro::Task<> finishApprovedUpdateIfNeeded();

    // The application's short version string, or "Development" when the build set none.
    QString currentVersion() const;
    const Platform& platform() const { return platform_; }
    const CompanionLayout& layout() const { return agent_.layout(); }

    // The window hands over the desktop it runs on; without one, folder choices and opening the logs do
    // nothing, and whatever the Tailscale action would open counts as refused.
    void setDesktop(Desktop* desktop) { desktop_ = desktop; }
    // Whose words the status sentences use: the window's buttons, or the terminal's commands.
    void setAudience(Audience audience);
    // Tests replace the pause between health attempts so a failing start need not take real seconds.
    void setHealthSleeper(Sleeper sleeper) { agent_.setHealthSleeper(std::move(sleeper)); }
    // Tests shorten the wait for another front end's action and replace its pauses.
    void setActionLockWaiting(UserActionLockWaiting waiting) { actionLockWaiting_ = std::move(waiting); }

    // How long each child program may run before it is stopped and reported.
    struct ChildTimeLimits {
        std::chrono::milliseconds tailscaleStatus = TailscaleTimeLimits{}.status;
        std::chrono::milliseconds tailscaleServe = TailscaleTimeLimits{}.serve;
        LaunchctlTimeLimits launchctl;
        std::chrono::milliseconds galleryOpener = galleryOpenerTimeLimit;
        std::chrono::milliseconds installerSignature = installerSignatureTimeLimit;
    };
    // Tests shorten them to see a program that never answers without waiting for the real limits.
    void setChildTimeLimits(const ChildTimeLimits& limits);
    // Tests download the installer from a server whose certificate only their own authority vouches for.
    void setInstallerTrust(QList<QSslCertificate> certificates) { installerTrust_ = std::move(certificates); }

signals:
    void willChange(kelvane::CompanionController::Field field);
    void statusChanged();
    void summaryChanged();
    void detailChanged();
    void installedChanged();
    void busyChanged();
    void mediaFolderSummaryChanged();
    void cookingFolderSummaryChanged();
    void showingErrorChanged();
    void errorMessageChanged();
    void serviceNeedsUpdateChanged();
    void tailscaleSnapshotChanged();
    void tailscaleServeReadyChanged();
    void serveTurnOnAddressChanged();
    void actionsFinished();
    // One line for each step of a long action as it starts (preparing, installing, each health attempt…),
    // for front ends that show progress as text.
    void progressReported(const QString& step);
    // Progress of the Tailscale installer download; bytesTotal is -1 while the size is unknown.
    void installerDownloadProgress(qint64 bytesReceived, qint64 bytesTotal);

private:
    // Steps of the actions above.
    QCoro::Task<bool> installAndStartReportingSuccess();
    QCoro::Task<> installCurrentAgentWithHealthCheck();
    QCoro::Task<> installLaunchAgent(std::optional<QString> nodeFile = std::nullopt,
                                     std::optional<QString> agentFile = std::nullopt,
                                     std::optional<QString> appVersion = std::nullopt);
    QCoro::Task<std::optional<QString>> restoreRollbackAgent();
    QCoro::Task<> waitForAgentHealth(const QString& expectedVersion, const QString& whose, bool proveProcess);
    void prepareLocalState() const;
    void configureServeWhenConnected();
    QCoro::Task<> getTailscale();
    QCoro::Task<> installVerifiedPackage();
    void openTailscale();
    using FolderRecord = void (GalleryConfigFile::*)(const QString& folder) const;
    void chooseFolder(const FolderRequest& request, FolderRecord record);
    bool recordFolder(FolderRecord record, const QString& folder);
    QCoro::Task<> recordFolderOnceFree(FolderRecord record, QString folder);
    QCoro::Task<> restartForFolderChoice(std::shared_ptr<UserActionLockHold> hold);
    QCoro::Task<UserActionLockHold> holdActionLock();
    void loadFolderSummaries();
    std::optional<StatusDecision> configurationDamageDecision() const;
    void reportError(const QString& message);
    void finishAction();

    template <typename Value>
    void publish(Field field, Value& storage, Value value, void (CompanionController::*changed)());

    void setStatus(CompanionStatus value);
    void setSummary(QString value);
    void setDetail(QString value);
    void setInstalled(bool value);
    void setBusy(bool value);
    void setMediaFolderSummary(QString value);
    void setCookingFolderSummary(QString value);
    void setShowingError(bool value);
    void setErrorMessage(QString value);
    void setServiceNeedsUpdate(bool value);
    void setTailscaleSnapshot(TailscaleSnapshot value);
    void setTailscaleServeReady(bool value);
    void setServeTurnOnAddress(QString value);

    Platform platform_;
    AgentService agent_;
    GalleryConfigFile config_;
    TailscaleCli tailscale_;
    std::shared_ptr<UserActionLock> actionLock_;
    UserActionLockWaiting actionLockWaiting_;
    std::chrono::milliseconds installerSignatureTimeLimit_ = kelvane::installerSignatureTimeLimit;
    Desktop* desktop_ = nullptr;
    Audience audience_ = Audience::window;
    std::optional<QList<QSslCertificate>> installerTrust_;
    int runningActions_ = 0;

    CompanionStatus status_ = CompanionStatus::checking;
    QString summary_;
    QString detail_;
    bool installed_ = false;
    bool busy_ = false;
    QString mediaFolderSummary_;
    QString cookingFolderSummary_;
    bool showingError_ = false;
    QString errorMessage_;
    bool serviceNeedsUpdate_ = false;
    TailscaleSnapshot tailscaleSnapshot_ = TailscaleSnapshot::checking();
    bool tailscaleServeReady_ = false;
    QString serveTurnOnAddress_;
};

} // namespace kelvane
