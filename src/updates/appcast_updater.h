#pragma once

#include "updates/portable_installation.h"
#include "updates/relauncher.h"
#include "updates/update_download.h"
#include "updates/update_installer.h"
#include "updates/update_user_driver.h"
#include "updates/updater.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class QFile;
class QSettings;

namespace kelvane {

// What an AppcastUpdater works with; production takes it from the build and the running executable.
struct AppcastUpdaterSettings {
    QUrl feedAddress;
    QByteArray publicKey; // base64 ed25519 public key
    QString runningVersion;
    // Absent when this copy cannot replace itself (see PortableInstallation).
    std::optional<PortableInstallation> installation;
    // The program started after an update, in <root>/current/bin.
    QString programName = QStringLiteral("kelvane");
    // The INI file that keeps the automatic-check choice; empty: the user's Kelvane settings.
    QString settingsFile;
    // The certificate authorities the feed's and the archive's servers must be signed by; nothing: the
    // system's.
    TrustedAuthorities trustedCertificates = std::nullopt;
    // kelvane-update-installer, which checks and unpacks the archive in a process of its own.
    QString installerProgram = {};
    // Which leftovers of interrupted cycles may go, at start-up and at the start of every cycle.
    SweepPermission maySweepLeftovers = sweepOnlyOldLeftovers();
};

// The Linux updater: reads an appcast (over HTTPS only), offers the newest later version through the user
// driver, downloads it (over HTTPS only), and has kelvane-update-installer check its ed25519 signature
// over the whole archive and unpack it beside the running version, checking that the version signed inside
// the archive is the one offered and newer than the running one, and makes it current, then relaunches into
// it.
//
// At start-up and at the start of every cycle, what interrupted cycles left in the installation is removed
// (see PortableInstallation::removeLeftovers). One cycle, in order, with the delegate's callbacks:
//  1. fetch and read the feed; nothing newer: (a user check says so) → finished.
//  2. updaterDidFindValidUpdate → the user driver asks "Install Update" / "Remind Me Later"; later →
//     finished.
//  3. download and verify; failure → updaterFailedToDownloadUpdate → finished(error). Success →
//     updaterDidDownloadUpdate.
//  4. the user driver asks "Install and Relaunch"; later → finished.
//  5. updaterWillInstallUpdate, then the archive is unpacked into <root>/versions/<version> (a failure:
//     finished(error), the old version untouched and current).
//  6. updaterShouldPostponeRelaunch with the install handler; the handler (called at once, or later by
//     the delegate) switches current to the new folder, then updaterWillRelaunchApplication, the
//     relauncher starts <root>/current/bin/<program>, and finished ends the cycle (with the error when
//     the switch failed).
// Until finished, no other check starts and canCheckForUpdates is false.
class AppcastUpdater : public Updater {
    Q_OBJECT

public:
    // delegate, userDriver and relauncher must outlive the updater.
    AppcastUpdater(AppcastUpdaterSettings settings, UpdaterDelegate& delegate, UpdateUserDriver& userDriver,
                   Relauncher& relauncher, QObject* parent = nullptr);
    ~AppcastUpdater() override;

    bool automaticallyChecksForUpdates() const override;
    void setAutomaticallyChecksForUpdates(bool value);
    void checkForUpdatesInBackground() override;
    bool canCheckForUpdates() const override;
    void checkForUpdates() override;

    // Why this copy cannot update itself, when it cannot.
    std::optional<QString> unavailableReason() const override;

private:
    enum class Check { background, user };
    void startCycle(Check check);
    QCoro::Task<> runCycle(Check check);
    std::function<void(qint64, qint64)> progressReporter();
    QCoro::Task<> verifyWithInstaller(const UpdateItem& item, const QFile& archive) const;
    QCoro::Task<QString> installWithInstaller(const UpdateItem& item, const QFile& archive) const;
    std::function<void()> makeInstallHandler(const QString& versionFolder);
    void installAndRelaunch(const QString& versionFolder);
    void finishCycle(const std::optional<QString>& error);
    void setCycleRunning(bool value);

    AppcastUpdaterSettings settings_;
    UpdaterDelegate& delegate_;
    UpdateUserDriver& userDriver_;
    Relauncher& relauncher_;
    std::unique_ptr<QSettings> store_;
    bool cycleRunning_ = false;
};

} // namespace kelvane
