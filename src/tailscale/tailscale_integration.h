#pragma once

#include "platform/child_process.h"
#include "platform/desktop.h"
#include "platform/platform.h"
#include "tailscale/installer_download.h"
#include "tailscale/tailscale_snapshot.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

namespace kelvane {

// Every Tailscale operation of the companion. Nothing is kept between calls: each operation looks the tool
// up again, so a Tailscale installed or removed while the application runs is seen at the next call.
// Every command has a time limit; the operations block their thread while it runs.
class TailscaleIntegration {
public:
    TailscaleIntegration() = delete;

    // `status --json` and `serve status --json` only read the daemon's state and answer at once.
    static constexpr std::chrono::seconds statusTimeLimit{10};
    // `serve --bg` has the daemon provision the certificate and write its configuration.
    static constexpr std::chrono::seconds serveTimeLimit{30};

    // The first of `candidates` that is an executable file (symbolic links followed).
    static std::optional<QString> executable(const QStringList& candidates);

    // Runs a Tailscale command; never throws. A program whose last path component is "tailscale", in any
    // letter case, gets TAILSCALE_BE_CLI=1 so the Mac application's binary behaves as the command-line
    // tool. One still running at `timeLimit` is stopped with "Tailscale did not answer within N seconds.".
    static ProcessResult run(const QString& executable, const QStringList& arguments,
                             std::chrono::milliseconds timeLimit);

    // Runs `tailscale status --json` with the first executable among `candidates` and reduces its answer
    // to a snapshot. Never throws: a missing tool, a failed or silent command or an unreadable document
    // each end in a snapshot that tells the user what to do.
    static TailscaleSnapshot inspect(const QStringList& candidates,
                                     std::chrono::milliseconds timeLimit = statusTimeLimit);

    // Whether Tailscale Serve already forwards to `port` on this machine, judged from the text of
    // `tailscale serve status --json`. False when there is no tool or the command fails; never throws.
    static bool serveIsConfigured(int port, const QStringList& candidates,
                                  std::chrono::milliseconds timeLimit = statusTimeLimit);

    // Turns Serve on in the background for `port` (`tailscale serve --bg <port>`). Throws
    // TailscaleIntegrationError with the tool's own complaint, or a fixed sentence when it gave none.
    static void configureServe(int port, const QStringList& candidates,
                               std::chrono::milliseconds timeLimit = serveTimeLimit);

    // Getting Tailscale with its installer package (macOS).
    //
    // Downloads the package at `download.source`'s address to a temporary file, following every redirect,
    // and keeps it only when the download finally came from an approved host over HTTPS with status 200
    // and a name ending in ".pkg", and pkgutil finds the expected team's signature on it. Returns where it
    // is kept: installerDestination(download.cachesFolder), replacing an earlier download. Throws a failed
    // transfer or file operation as PlatformError with the platform's text, and TailscaleIntegrationError
    // for a package from elsewhere (nothing is kept), a missing signature (the package is removed), or a
    // download while another one into the same folder runs (it is refused). Suspends while downloading.
    static QCoro::Task<QString> downloadVerifiedInstaller(InstallerDownload download);

    // Opens the Tailscale application at `applicationPath` through the desktop. Throws
    // TailscaleIntegrationError when it is not there (the desktop is not asked) or the desktop refuses.
    static void openApplication(const QString& applicationPath, Desktop* desktop);

    // Getting Tailscale from the distribution (Linux).
    //
    // Opens Tailscale's download page in the browser; throws TailscaleIntegrationError naming the address
    // when the desktop refuses.
    static void openDownloadPage(const TailscaleSetup& setup, Desktop* desktop);

    // Stands in for opening the Mac application: reads `status --json` afresh and opens the sign-in address
    // Tailscale reports, or, when it is connected and has none, Tailscale's page of this network's machines.
    // Throws TailscaleIntegrationError when Tailscale is missing, when there is nothing to open (naming the
    // command that signs in), or when the desktop refuses.
    static void openSignInPage(const QStringList& candidates, const TailscaleSetup& setup, Desktop* desktop,
                               std::chrono::milliseconds timeLimit = statusTimeLimit);
};

} // namespace kelvane
