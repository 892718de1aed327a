#include "platform/platform.h"
#include "updates/appcast_updater.h"
#include "updates/production_updater.h"
#include "updates/update_installer.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace kelvane {

namespace {

// Fixed when the application is built; nothing at run time changes where updates come from or who must
// have signed them.
constexpr char buildFeedAddress[] = KELVANE_UPDATE_FEED_URL;
constexpr char buildPublicKey[] = KELVANE_UPDATE_PUBLIC_KEY;

QString runningExecutable() {
    const QString path = QCoreApplication::applicationFilePath();
    return !path.isEmpty() ? path : QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

} // namespace

UpdaterFactory productionUpdaterFactory(UpdateUserDriver& userDriver) {
    return [&userDriver](UpdaterDelegate& delegate) -> std::unique_ptr<Updater> {
        const QString executable = runningExecutable();
        const std::optional<QString> version = buildShortVersion();
        // A development build has no version to compare, so it never offers to replace itself.
        AppcastUpdaterSettings settings{
            .feedAddress = version ? QUrl(QString::fromUtf8(buildFeedAddress), QUrl::StrictMode) : QUrl(),
            .publicKey = QByteArray(buildPublicKey),
            .runningVersion = version.value_or(QString()),
            .installation = PortableInstallation::containing(executable),
            .programName = QFileInfo(executable).fileName(),
            .settingsFile = {},
            .installerProgram = UpdateInstaller::besideApplication(QFileInfo(executable).path()),
        };
        return std::make_unique<AppcastUpdater>(std::move(settings), delegate, userDriver,
                                                processRelauncher());
    };
}

} // namespace kelvane
