/*
 * Drives the Tailscale button. manageTailscale branches on the last Tailscale snapshot: a missing
 * Tailscale is fetched, a check in progress does nothing, and every other state opens Tailscale.
 * How Tailscale is fetched depends on the platform's setup method. A signed installer package is
 * downloaded, verified and opened, while distribution packages only open Tailscale's download page
 * and show written steps. Failures become reported errors rather than exceptions, and the summary
 * and detail lines tell the user what to do next.
 */
#include "app/companion_controller.h"
#include "tailscale/tailscale_opening.h"

#include <QCoreApplication>
#include <QPointer>
#include <QUrl>
#include <exception>

// The Tailscale button: getting Tailscale when it is missing, otherwise opening it so the user can sign in.

namespace kelvane {

// Busy is held for the whole action and cleared at the end.
QCoro::Task<> CompanionController::manageTailscale() {
    const QPointer<CompanionController> self(this);
    setBusy(true);
    switch (tailscaleSnapshot_.state) {
    case TailscaleConnectionState::notInstalled:
        co_await getTailscale();
        if (!self) {
            co_return;
        }
        break;
    case TailscaleConnectionState::needsSignIn:
    case TailscaleConnectionState::connected:
    case TailscaleConnectionState::unavailable:
        openTailscale();
        break;
    // A check still in progress leaves nothing to do, so the click only sets and clears busy.
    case TailscaleConnectionState::checking:
        break;
    }
    // Read again: a refresh that ran during the download may have found Tailscale connected meanwhile.
    if (tailscaleSnapshot_.state == TailscaleConnectionState::connected) {
        co_await refresh();
    }
    setBusy(false);
}

// Does not throw on either path. On the download-page path, an error opening the page is reported
// and the summary and detail are left as they were.
QCoro::Task<> CompanionController::getTailscale() {
    const TailscaleSetup& setup = platform_.tailscaleSetup;
    switch (setup.method) {
    case TailscaleSetupMethod::installerPackage:
        co_await installVerifiedPackage();
        co_return;
    case TailscaleSetupMethod::distributionPackages:
        try {
            openDownloadPage(setup, desktop_);
        } catch (const std::exception& error) {
            reportError(userFacingDescription(error));
            co_return;
        }
        setSummary(tr("Install Tailscale from your browser"));
        // The terminal audience is told to confirm with the command line; the window's users are
        // sent back to its Refresh Status button.
        setDetail(audience_ == Audience::terminal
                      ? tr("Follow Tailscale's steps for your Linux distribution, run “sudo tailscale up” to "
                           "sign in, then run `kelvane-cli status`.")
                      : tr("Follow Tailscale's steps for your Linux distribution, run “sudo tailscale up” to "
                           "sign in, then return here and choose Refresh Status."));
        co_return;
    }
}

// Only an exception from the download itself is turned into a message. The package is opened after
// the controller check, and a null desktop_, or one that refuses the file URL, counts as a failure
// to open.
QCoro::Task<> CompanionController::installVerifiedPackage() {
    const QPointer<CompanionController> self(this);
    setSummary(tr("Downloading Tailscale's signed installer…"));
    setDetail(tr("Kelvane verifies the installer belongs to Tailscale before opening it."));

    // Named rather than a temporary inside the co_await: GCC 12 destroys such temporaries twice.
    InstallerDownload download{
        .source = platform_.installer,
        .cachesFolder = platform_.bases.caches,
        .pkgutil = platform_.systemPaths.pkgutil,
        .signatureTimeLimit = installerSignatureTimeLimit_,
        .trustedCertificates = installerTrust_,
        .progress =
            [self](qint64 bytesReceived, qint64 bytesTotal) {
                if (self) {
                    emit self->installerDownloadProgress(bytesReceived, bytesTotal);
                }
            },
    };
    std::optional<QString> package;
    std::optional<QString> failure;
    try {
        package = co_await downloadVerifiedInstaller(std::move(download));
    } catch (const std::exception& error) {
        failure = userFacingDescription(error);
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        reportError(*failure);
        co_return;
    }
    // package is set whenever failure is empty, because the await either returned a value or
    // threw.
    if (desktop_ == nullptr || !desktop_->openUrl(QUrl::fromLocalFile(*package))) {
        reportError(tr("The Tailscale installer could not be opened."));
        co_return;
    }
    setSummary(tr("Finish installing Tailscale"));
    // The platform's closing instructions are translated here in the PlatformWords context; the
    // terminal audience gets its own wording.
    setDetail(QCoreApplication::translate(
        "PlatformWords", audience_ == Audience::terminal ? platform_.words.finishTailscaleInstallInTerminal
                                                         : platform_.words.finishTailscaleInstall));
}

// Each setup method returns from its own case. Exceptions from opening the app or the sign-in page
// are reported, not thrown.
void CompanionController::openTailscale() {
    try {
        switch (platform_.tailscaleSetup.method) {
        case TailscaleSetupMethod::installerPackage:
            openApplication(platform_.systemPaths.tailscaleApplication, desktop_);
            return;
        case TailscaleSetupMethod::distributionPackages:
            tailscale_.openSignInPage(platform_.tailscaleSetup, desktop_);
            return;
        }
    } catch (const std::exception& error) {
        reportError(userFacingDescription(error));
    }
}

// Does nothing until a failed install has recorded an address. If no browser opens, the error text
// includes the address so the user can visit it by hand.
void CompanionController::openServeTurnOnPage() {
    if (serveTurnOnAddress_.isEmpty()) {
        return;
    }
    if (desktop_ == nullptr || !desktop_->openUrl(QUrl(serveTurnOnAddress_))) {
        reportError(tr("Your browser could not be opened. Visit %1 to turn on Tailscale Serve.")
                        .arg(serveTurnOnAddress_));
    }
}

} // namespace kelvane
