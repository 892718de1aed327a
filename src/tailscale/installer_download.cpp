#include "tailscale/installer_download.h"

#include "platform/child_process.h"
#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/http_request.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTemporaryFile>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>

namespace kelvane {

namespace {

namespace fs = std::filesystem;

// The package is one fixed file, so two downloads into it would overwrite each other's work: a second one
// is refused while the first runs.
class DestinationClaim {
public:
    explicit DestinationClaim(QString destination) : destination_(std::move(destination)) {
        const std::lock_guard lock(mutex());
        if (!claimed().insert(destination_).second) {
            throw TailscaleIntegrationError(QCoreApplication::translate(
                "TailscaleIntegration", "Tailscale's installer is already being downloaded."));
        }
    }
    ~DestinationClaim() {
        const std::lock_guard lock(mutex());
        claimed().erase(destination_);
    }
    DestinationClaim(const DestinationClaim&) = delete;
    DestinationClaim& operator=(const DestinationClaim&) = delete;

private:
    static std::mutex& mutex() {
        static std::mutex instance;
        return instance;
    }
    static std::set<QString>& claimed() {
        static std::set<QString> destinations;
        return destinations;
    }

    QString destination_;
};

// Errors Qt derives from an HTTP status (the content and server groups of QNetworkReply::NetworkError)
// are judged by the location check like any other status; every other error is a failed transfer.
bool isTransportFailure(QNetworkReply::NetworkError error) {
    if (error == QNetworkReply::NoError) {
        return false;
    }
    const bool fromStatus =
        (error >= QNetworkReply::ContentAccessDenied && error < QNetworkReply::ProtocolUnknownError) ||
        (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
    return !fromStatus;
}

QNetworkRequest installerRequest(const InstallerDownload& download) {
    QNetworkRequest request = uncachedRequest(QUrl(download.source.address), installerTransferTimeout);
    if (download.trustedCertificates) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(*download.trustedCertificates);
        request.setSslConfiguration(tls);
    }
    return request;
}

void removeOldInstaller(const QString& path) {
    std::error_code error;
    // remove() reports no error for a missing file, only for one it could not remove.
    fs::remove(toPath(path), error);
    if (error) {
        throw PlatformError(
            QCoreApplication::translate("TailscaleIntegration", "“%1” could not be removed: %2.")
                .arg(path, describe(error)));
    }
}

// The temporary file usually sits on another file system than the caches folder; it is then copied.
void moveFile(const QString& from, const QString& to) {
    std::error_code error;
    fs::rename(toPath(from), toPath(to), error);
    if (error == std::errc::cross_device_link) {
        error.clear();
        if (fs::copy_file(toPath(from), toPath(to), error)) {
            fs::remove(toPath(from), error);
            error.clear();
        } else {
            std::error_code ignored;
            fs::remove(toPath(to), ignored);
        }
    }
    if (error) {
        throw PlatformError(
            QCoreApplication::translate("TailscaleIntegration", "“%1” could not be moved to “%2”: %3.")
                .arg(from, to, describe(error)));
    }
}

[[noreturn]] void rejectSignature(const QString& package) {
    std::error_code ignored;
    fs::remove(toPath(package), ignored);
    throw TailscaleIntegrationError(QCoreApplication::translate(
        "TailscaleIntegration",
        "The downloaded Tailscale installer did not have Tailscale's expected Apple signature."));
}

} // namespace

QString installerFolder(const QString& cachesFolder) {
    return cachesFolder + QStringLiteral("/Kelvane/Installers");
}

QString installerDestination(const QString& cachesFolder) {
    return installerFolder(cachesFolder) + QStringLiteral("/Tailscale.pkg");
}

bool cameFromApprovedLocation(std::optional<int> statusCode, const QUrl& finalAddress,
                              const QStringList& approvedHosts) {
    return statusCode && *statusCode == 200 && finalAddress.isValid() && !finalAddress.isEmpty() &&
           finalAddress.scheme() == QLatin1String("https") && approvedHosts.contains(finalAddress.host()) &&
           finalAddress.path().endsWith(QLatin1String(".pkg"));
}

void checkInstallerSignature(const QString& package, const QString& pkgutil, const QString& teamIdentifier,
                             std::chrono::milliseconds timeLimit) {
    const TimeLimit limit{
        .duration = timeLimit,
        .expiredMessage =
            QCoreApplication::translate("TailscaleIntegration",
                                        "The installer's signature check did not answer within %1 seconds.")
                .arg(secondsText(timeLimit)),
    };
    const ProcessResult result =
        runChildProcess(pkgutil, {QStringLiteral("--check-signature"), package}, limit);
    const QByteArray report = result.output + result.error.toUtf8();
    if (result.status != 0 || teamIdentifier.isEmpty() || !report.contains(teamIdentifier.toUtf8())) {
        rejectSignature(package);
    }
}

QCoro::Task<QString> downloadVerifiedInstaller(InstallerDownload download) {
    const QString destination = installerDestination(download.cachesFolder);
    const DestinationClaim claim(destination);

    QTemporaryFile temporary(QDir::tempPath() + QStringLiteral("/kelvane-installer-XXXXXX.pkg"));
    if (!temporary.open()) {
        throw PlatformError(
            QCoreApplication::translate("TailscaleIntegration", "The installer could not be saved: %1.")
                .arg(temporary.errorString()));
    }

    QNetworkAccessManager network;
    // Every redirect is allowed, HTTPS to plain HTTP included, so that where the package finally came from
    // is judged once, after the download, by the location check; Qt's default policy would end a download
    // redirected to HTTP with a transport error instead of the location error.
    network.setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
    const std::unique_ptr<QNetworkReply> reply(network.get(installerRequest(download)));
    QNetworkReply* const replyObject = reply.get();
    QObject::connect(replyObject, &QNetworkReply::redirected, replyObject, &QNetworkReply::redirectAllowed);
    if (download.progress) {
        QObject::connect(replyObject, &QNetworkReply::downloadProgress, replyObject, download.progress);
    }

    // The package goes to disk as it arrives; it is never held in memory as a whole.
    std::optional<QString> writeFailure;
    const auto store = [&temporary, &writeFailure, replyObject] {
        const QByteArray chunk = replyObject->readAll();
        if (writeFailure || chunk.isEmpty()) {
            return;
        }
        if (temporary.write(chunk) != chunk.size()) {
            writeFailure = temporary.errorString();
            // Not from inside the reply's own signal: aborting finishes the reply, which resumes this
            // routine, which deletes the reply.
            QMetaObject::invokeMethod(replyObject, &QNetworkReply::abort, Qt::QueuedConnection);
        }
    };
    QObject::connect(replyObject, &QNetworkReply::readyRead, replyObject, store);

    // From the event loop, not inside the reply's signal: pkgutil runs for seconds after this.
    co_await replyFinished(*replyObject);
    store();
    if (writeFailure) {
        throw PlatformError(
            QCoreApplication::translate("TailscaleIntegration", "The installer could not be saved: %1.")
                .arg(*writeFailure));
    }
    if (isTransportFailure(replyObject->error())) {
        throw PlatformError(replyObject->errorString());
    }
    const QVariant status = replyObject->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!cameFromApprovedLocation(status.isValid() ? std::optional<int>(status.toInt()) : std::nullopt,
                                  replyObject->url(), download.source.approvedHosts)) {
        throw TailscaleIntegrationError(QCoreApplication::translate(
            "TailscaleIntegration",
            "Tailscale's installer did not come from an approved download location."));
    }
    if (!temporary.flush()) {
        throw PlatformError(
            QCoreApplication::translate("TailscaleIntegration", "The installer could not be saved: %1.")
                .arg(temporary.errorString()));
    }
    temporary.close();

    createFolder(installerFolder(download.cachesFolder));
    removeOldInstaller(destination);
    moveFile(temporary.fileName(), destination);
    checkInstallerSignature(destination, download.pkgutil, download.source.teamIdentifier,
                            download.signatureTimeLimit);
    co_return destination;
}

} // namespace kelvane
