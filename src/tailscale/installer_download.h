#pragma once

#include "platform/platform.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>

namespace kelvane {

// A download that receives nothing for this long is abandoned; a slow but moving one is not.
inline constexpr std::chrono::seconds installerTransferTimeout{120};
// pkgutil reads the whole package and checks its certificate chain; it never needs a minute.
inline constexpr std::chrono::seconds installerSignatureTimeLimit{60};

using DownloadProgress = std::function<void(qint64 bytesReceived, qint64 bytesTotal)>;

// Everything one download of Tailscale's installer needs to know.
struct InstallerDownload {
    InstallerSource source;
    QString cachesFolder; // the user's caches base; the package is kept below it
    QString pkgutil;      // the program that checks the package's signature
    std::chrono::milliseconds signatureTimeLimit = installerSignatureTimeLimit;
    // The certificate authorities the connection trusts, replacing the system's; tests trust their own.
    std::optional<QList<QSslCertificate>> trustedCertificates = std::nullopt;
    // Called as bytes arrive; bytesTotal is -1 while the size is unknown.
    DownloadProgress progress = {};
};

// "<caches>/Kelvane/Installers", where the checked package is kept as "Tailscale.pkg".
QString installerFolder(const QString& cachesFolder);
QString installerDestination(const QString& cachesFolder);

// Whether a download that ended at `finalAddress` with `statusCode` (nothing: not an HTTP answer) came from
// one of `approvedHosts` over HTTPS with a package's name; the tests run in the order the user's error
// depends on, and any failure means the same.
bool cameFromApprovedLocation(std::optional<int> statusCode, const QUrl& finalAddress,
                              const QStringList& approvedHosts);

// Runs `pkgutil --check-signature <package>` and passes when it exits 0 and `teamIdentifier` appears in its
// standard output or standard error. Otherwise the package is removed and TailscaleIntegrationError says
// it lacks Tailscale's signature; a pkgutil that cannot start or outlives `timeLimit` fails the same way.
void checkInstallerSignature(const QString& package, const QString& pkgutil, const QString& teamIdentifier,
                             std::chrono::milliseconds timeLimit = installerSignatureTimeLimit);

// Downloads the package at `download.source`'s address to a temporary file, following every redirect, and
// keeps it only when the download finally came from an approved host over HTTPS with status 200 and a name
// ending in ".pkg", and pkgutil finds the expected team's signature on it. Returns where it is kept:
// installerDestination(download.cachesFolder), replacing an earlier download. Throws a failed transfer or
// file operation as PlatformError with the platform's text, and TailscaleIntegrationError for a package
// from elsewhere (nothing is kept), a missing signature (the package is removed), or a download while
// another one into the same folder runs (it is refused). Suspends while downloading.
QCoro::Task<QString> downloadVerifiedInstaller(InstallerDownload download);

} // namespace kelvane
