/*
 * Runs the Linux self-update cycle as a QCoro coroutine on the Qt event loop. startCycle marks the
 * cycle running and schedules runCycle, which fetches and reads the feed, asks the user driver,
 * and downloads into a temporary file in the versions folder. The installer program then verifies
 * and unpacks the archive, and the delegate gets an install handler that switches current and
 * relaunches. Each path that returns with the updater alive ends in finishCycle, except a
 * postponed relaunch, whose handler finishes it later. The automatic-check choice and a one-time
 * notice flag live in a QSettings INI store.
 */
#include "updates/appcast_updater.h"

#include "updates/appcast.h"
#include "updates/public_key.h"
#include "updates/update_download.h"
#include "updates/update_error.h"
#include "updates/update_installer.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QSettings>
#include <QTemporaryFile>
#include <QTimer>

namespace kelvane {

namespace {

// Keys in the INI store; the automatic-check value counts as true when it is absent.
const QString automaticChecksKey = QStringLiteral("updates/automaticallyCheck");
const QString noticeShownKey = QStringLiteral("updates/packageManagerNoticeShown");

// An explicit path gives a standalone INI file; otherwise the per-user INI location for Kelvane is
// used.
std::unique_ptr<QSettings> openStore(const QString& settingsFile) {
    if (!settingsFile.isEmpty()) {
        return std::make_unique<QSettings>(settingsFile, QSettings::IniFormat);
    }
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Kelvane"),
                                       QStringLiteral("Kelvane"));
}

// Both a valid feed address and a public key that decodes to something are required; anything less
// counts as not configured.
bool configured(const AppcastUpdaterSettings& settings) {
    return settings.feedAddress.isValid() && !settings.feedAddress.isEmpty() &&
           !decodePublicKey(settings.publicKey).isEmpty();
}

} // namespace

AppcastUpdater::AppcastUpdater(AppcastUpdaterSettings settings, UpdaterDelegate& delegate,
                               UpdateUserDriver& userDriver, Relauncher& relauncher, QObject* parent)
    : Updater(parent), settings_(std::move(settings)), delegate_(delegate), userDriver_(userDriver),
      relauncher_(relauncher), store_(openStore(settings_.settingsFile)) {
    // Leftovers are swept at construction as well as per cycle, so they go even if no check ever
    // runs.
    if (settings_.installation) {
        settings_.installation->removeLeftovers(settings_.maySweepLeftovers);
    }
    // A copy that cannot replace itself says why once, the first time it starts.
    if (configured(settings_) && !settings_.installation && !store_->value(noticeShownKey).toBool()) {
        // The flag is stored before the notice is queued, so this branch never runs again for the
        // same store.
        store_->setValue(noticeShownKey, true);
        // A zero timer defers the call until the constructor has returned. unavailableReason holds
        // the package-manager message here, because the feed is configured but there is no
        // installation.
        QTimer::singleShot(0, this, [this] { userDriver_.showUpdateError(*unavailableReason()); });
    }
}

AppcastUpdater::~AppcastUpdater() = default;

std::optional<QString> AppcastUpdater::unavailableReason() const {
    if (!configured(settings_)) {
        return tr("This build of Kelvane does not update itself.");
    }
    if (!settings_.installation) {
        return tr("Updates for this installation come from your package manager.");
    }
    return std::nullopt;
}

// An unconfigured copy, or one that cannot replace itself, never reports automatic checks,
// whatever the store holds.
bool AppcastUpdater::automaticallyChecksForUpdates() const {
    return !unavailableReason() && store_->value(automaticChecksKey, true).toBool();
}

void AppcastUpdater::setAutomaticallyChecksForUpdates(bool value) {
    store_->setValue(automaticChecksKey, value);
}

bool AppcastUpdater::canCheckForUpdates() const {
    return !unavailableReason() && !cycleRunning_;
}

void AppcastUpdater::checkForUpdatesInBackground() {
    startCycle(Check::background);
}

void AppcastUpdater::checkForUpdates() {
    startCycle(Check::user);
}

void AppcastUpdater::startCycle(Check check) {
    // Ignored when updates are unavailable or a cycle is already running, so at most one cycle
    // runs at a time.
    if (!canCheckForUpdates()) {
        return;
    }
    // Marked running before the deferred start, so a second call in the same turn of the event
    // loop is refused.
    setCycleRunning(true);
    // The delegate hears from the cycle only after whoever asked for it has returned.
    QTimer::singleShot(0, this, [this, check] { runCycle(check); });
}

QCoro::Task<> AppcastUpdater::runCycle(Check check) {
    // The coroutine can resume after the updater is deleted. self then becomes null, and each
    // resumption checks it before touching members.
    const QPointer<AppcastUpdater> self(this);
    if (settings_.installation) {
        settings_.installation->removeLeftovers(settings_.maySweepLeftovers);
    }
    // The cycle's own network access, so its replies never outlive or outrun it.
    QNetworkAccessManager manager;
    std::optional<UpdateItem> item;
    try {
        const QByteArray feed =
            co_await fetchFeed(manager, settings_.feedAddress, settings_.trustedCertificates);
        if (!self) {
            co_return;
        }
        item = newestUpdate(readAppcast(feed), settings_.runningVersion);
    } catch (const UpdateError& error) {
        // A failed background check is not shown to the user, but the error still reaches the
        // delegate through finishCycle.
        if (self && check == Check::user) {
            userDriver_.showUpdateError(error.userFacingDescription());
        }
        if (self) {
            finishCycle(error.userFacingDescription());
        }
        co_return;
    }
    // Nothing has suspended since the last check of self, so members are still usable here.
    if (!item) {
        if (check == Check::user) {
            userDriver_.showNoUpdateFound(settings_.runningVersion);
        }
        finishCycle(std::nullopt);
        co_return;
    }

    delegate_.updaterDidFindValidUpdate(*item);
    const bool install = co_await userDriver_.askToInstallUpdate(*item);
    if (!self) {
        co_return;
    }
    if (!install) {
        finishCycle(std::nullopt);
        co_return;
    }

    // installation is set here because startCycle refuses to run without it. The XXXXXX pattern
    // gives a unique hidden name in the versions folder.
    QTemporaryFile archive(settings_.installation->versionsFolder() + QStringLiteral("/.download-XXXXXX"));
    try {
        if (!archive.open()) {
            throw UpdateError(tr("The update could not be saved: %1").arg(archive.errorString()));
        }
        co_await downloadArchive(manager, *item, archive, progressReporter(), settings_.trustedCertificates);
        if (!self) {
            co_return;
        }
        // Closing flushes the downloaded bytes before the separate installer process opens the
        // file by its name.
        archive.close();
        co_await verifyWithInstaller(*item, archive);
        if (!self) {
            co_return;
        }
    } catch (const UpdateError& error) {
        if (!self) {
            co_return;
        }
        // Only download and verification failures reach updaterFailedToDownloadUpdate, and they
        // are shown to the user even on a background check.
        delegate_.updaterFailedToDownloadUpdate(*item, error.userFacingDescription());
        userDriver_.showUpdateError(error.userFacingDescription());
        finishCycle(error.userFacingDescription());
        co_return;
    }
    delegate_.updaterDidDownloadUpdate(*item);

    const bool relaunch = co_await userDriver_.askToInstallAndRelaunch(*item);
    if (!self) {
        co_return;
    }
    if (!relaunch) {
        finishCycle(std::nullopt);
        co_return;
    }

    delegate_.updaterWillInstallUpdate(*item);
    QString versionFolder;
    try {
        // On success the installer returns the folder the new version was unpacked into, which the
        // handler later makes current.
        versionFolder = co_await installWithInstaller(*item, archive);
        if (!self) {
            co_return;
        }
    } catch (const UpdateError& error) {
        if (!self) {
            co_return;
        }
        userDriver_.showUpdateError(error.userFacingDescription());
        finishCycle(error.userFacingDescription());
        co_return;
    }
    // The archive goes once it is unpacked. On the earlier returns, the QTemporaryFile destructor
    // removes it.
    archive.remove();

    const std::function<void()> installHandler = makeInstallHandler(versionFolder);
    // A delegate that postpones keeps the handler and calls it later. Until then cycleRunning_
    // stays true, so no new check can start.
    if (!delegate_.updaterShouldPostponeRelaunch(*item, installHandler)) {
        installHandler();
    }
}

// Made outside the cycle's coroutine: GCC 12 mishandles temporaries built from a coroutine's locals
// across a suspension (they were destroyed twice).
QCoro::Task<> AppcastUpdater::verifyWithInstaller(const UpdateItem& item, const QFile& archive) const {
    // Verification hands the archive's path, the item's signature and the configured key to the
    // separate installer program; runCycle catches its UpdateError.
    return UpdateInstaller(settings_.installerProgram)
        .verify(archive.fileName(), item.edSignature, settings_.publicKey);
}

QCoro::Task<QString> AppcastUpdater::installWithInstaller(const UpdateItem& item,
                                                          const QFile& archive) const {
    // The version, running version and root go to the installer, which unpacks the archive beside
    // the running version and checks the signed version against them.
    return UpdateInstaller(settings_.installerProgram)
        .install(UpdateInstaller::Installation{
            .archivePath = archive.fileName(),
            .base64Signature = item.edSignature,
            .base64PublicKey = settings_.publicKey,
            .version = item.version,
            .runningVersion = settings_.runningVersion,
            .root = settings_.installation->root(),
            .programName = settings_.programName,
        });
}

// Made outside the cycle's coroutine: GCC 12 mishandles lambdas that copy a coroutine's locals.
std::function<void(qint64, qint64)> AppcastUpdater::progressReporter() {
    // The QPointer stops progress that arrives after the updater is destroyed from reaching the
    // user driver.
    return [self = QPointer<AppcastUpdater>(this)](qint64 received, qint64 total) {
        if (self) {
            self->userDriver_.showDownloadProgress(received, total);
        }
    };
}

std::function<void()> AppcastUpdater::makeInstallHandler(const QString& versionFolder) {
    // Every copy of the handler shares one flag, so the switch and relaunch happen at most once.
    return [self = QPointer<AppcastUpdater>(this), versionFolder, used = std::make_shared<bool>(false)] {
        // std::exchange sets the flag and returns its old value, so only the first call made while
        // the updater is alive proceeds.
        if (self && !std::exchange(*used, true)) {
            self->installAndRelaunch(versionFolder);
        }
    };
}

void AppcastUpdater::installAndRelaunch(const QString& versionFolder) {
    try {
        // If the switch fails, nothing is relaunched and the cycle ends with the error.
        settings_.installation->switchCurrentTo(versionFolder);
    } catch (const UpdateError& error) {
        userDriver_.showUpdateError(error.userFacingDescription());
        finishCycle(error.userFacingDescription());
        return;
    }
    userDriver_.dismissUpdateInterface();
    delegate_.updaterWillRelaunchApplication();
    // The relauncher gets the program under the current folder, which now points at the new
    // version.
    relauncher_.relaunch(settings_.installation->currentProgram(settings_.programName));
    finishCycle(std::nullopt);
}

void AppcastUpdater::finishCycle(const std::optional<QString>& error) {
    // Only an error-free finish dismisses the update interface.
    if (!error) {
        userDriver_.dismissUpdateInterface();
    }
    setCycleRunning(false);
    delegate_.updaterDidFinishUpdateCycle(error);
}

void AppcastUpdater::setCycleRunning(bool value) {
    // The signal fires only on a real change, so repeated calls with the same value emit nothing.
    if (cycleRunning_ != value) {
        cycleRunning_ = value;
        emit canCheckForUpdatesChanged();
    }
}

} // namespace kelvane
