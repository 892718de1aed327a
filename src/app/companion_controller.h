#pragma once

#include "app/companion_status.h"
#include "app/status_presentation.h"
#include "platform/desktop.h"
#include "platform/platform.h"
#include "service/agent_health.h"
#include "service/companion_layout.h"
#include "service/process_runner.h"
#include "tailscale/tailscale_snapshot.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <functional>
#include <nlohmann/json.hpp>

namespace kelvane {

// The application's one model object: everything the window shows about the background companion, the
// library folders and Tailscale, and every action the user can start. All of it lives on the main thread.
class CompanionController : public QObject {
    Q_OBJECT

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

    // Looks at what is really installed, configured and running and decides the companion's status. It
    // never fails and never suspends; every problem ends up as a status.
    QCoro::Task<> refresh();

    // Install & Start, Repair & Restart and Finish Update: prepares local state, installs the agent, proves
    // it answers with the expected version (falling back to the previous agent when it does not), turns on
    // Tailscale Serve and refreshes. Never fails; problems reach the user through the error fields.
    QCoro::Task<> installAndStart();
    QCoro::Task<> installCurrentAgentWithHealthCheck();
    QCoro::Task<> waitForAgentHealth(const QString& expectedVersion) const;

    // The copy of the current agent kept outside the application for a failed update to fall back on.
    void prepareAgentRollback() const;
    QCoro::Task<std::optional<QString>> restoreRollbackAgent();

    // Folders, configuration and older installations' state, made ready before every install.
    void prepareLocalState() const;
    QStringList legacyStateDirectories() const;
    void repairGalleryDomainConfiguration() const;
    void repairLegacyCookingDirectory() const;

    // Keep transfers and the approved-restart marker that carries an update across the relaunch.
    bool hasActiveKeepTransfers() const;
    void markApprovedUpdateRestart();
    QCoro::Task<> finishApprovedUpdateIfNeeded();

    // Library folders: a folder choice is recorded in the configuration and the agent restarted for it.
    void chooseMediaFolder();
    void chooseCookingFolder();

    // The gallery opens through the agent's open-gallery script (installing the companion first when
    // needed); the logs folder in the file browser.
    QCoro::Task<> openGallery(std::optional<QString> requestedURL = std::nullopt);
    void openLogs();

    // The window hands over the desktop it runs on; without one, folder choices and opening the logs do
    // nothing.
    void setDesktop(Desktop* desktop) { desktop_ = desktop; }

    // Tests replace the pause between health attempts so a failing start need not take real seconds.
    void setHealthSleeper(HealthSleeper sleeper) { healthSleeper_ = std::move(sleeper); }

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

    // The application's short version string, or "Development" when the build set none.
    QString currentVersion() const;

    const Platform& platform() const { return platform_; }
    const CompanionLayout& layout() const { return layout_; }
    std::uint32_t uid() const { return layout_.uid(); }

    static ProcessResult run(const QString& executable, const QStringList& arguments, const TimeLimit& limit,
                             const std::optional<EnvironmentOverrides>& environment = std::nullopt);

    // The launch agent: its environment, its installation through launchctl, and what is installed now.
    EnvironmentOverrides runtimeEnvironment(const std::optional<QString>& appVersion = std::nullopt) const;
    QCoro::Task<> installLaunchAgent(std::optional<QString> nodeFile = std::nullopt,
                                     std::optional<QString> agentFile = std::nullopt,
                                     std::optional<QString> appVersion = std::nullopt);
    bool companionOwnsLaunchAgent() const;
    std::optional<QString> installedServiceVersion() const;
    int currentPort() const;

    // The agent's configuration file: written whole, read for the two folder summaries.
    void writeConfig(const nlohmann::json& config) const;
    void loadFolderSummaries();

    // How a user action reports what it caught: the message first, then the alert flag.
    void reportError(const QString& message);
    // The window calls this when the user dismisses the alert; the message stays.
    void dismissError();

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

private:
    bool launchdReportsRunning(ProcessResult& report) const;
    void chooseFolder(const std::function<void(nlohmann::json& config, const QString& path)>& update);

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

    Platform platform_;
    CompanionLayout layout_;
    HealthSleeper healthSleeper_ = sleepBetweenHealthAttempts;
    Desktop* desktop_ = nullptr;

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
};

} // namespace kelvane
