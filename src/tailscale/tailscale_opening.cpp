/*
 * Hands Tailscale to the desktop: the installed application by its path, the download page, or a
 * sign-in page chosen from a fresh `status --json` read. Every failing path throws
 * TailscaleIntegrationError with a sentence for the user. A null desktop is handled the same as a
 * desktop that refuses. The sign-in advice is worded for the audience set on the TailscaleCli,
 * pointing the window's user to Refresh Status and a terminal's to `kelvane-cli status`.
 */
#include "tailscale/tailscale_opening.h"

#include "tailscale/daemon_not_running.h"
#include "tailscale/tailscale_cli.h"
#include "tailscale/tailscale_status_snapshot.h"

#include <QCoreApplication>
#include <QFileInfo>

// Handing Tailscale to the desktop: the application on macOS, the download and sign-in pages on Linux.

namespace kelvane {

namespace {

// A null desktop counts as a refusal, so the callers need no separate null check.
bool open(Desktop* desktop, const QUrl& address) {
    return desktop != nullptr && desktop->openUrl(address);
}

QString signInCommandAdvice(Audience audience) {
    return audience == Audience::terminal
               ? QCoreApplication::translate("TailscaleIntegration",
                                             "Run “sudo tailscale up” to sign in to Tailscale, then run "
                                             "`kelvane-cli status`.")
               : QCoreApplication::translate("TailscaleIntegration",
                                             "Run “sudo tailscale up” in a terminal to sign in to Tailscale, "
                                             "then choose Refresh Status.");
}

} // namespace

void openApplication(const QString& applicationPath, Desktop* desktop) {
    // Checked before the desktop is asked, so a missing application gives the install sentence
    // rather than the opening failure.
    if (!QFileInfo::exists(applicationPath)) {
        throw TailscaleIntegrationError(
            QCoreApplication::translate("TailscaleIntegration", "Tailscale is not installed yet."));
    }
    if (!open(desktop, QUrl::fromLocalFile(applicationPath))) {
        throw TailscaleIntegrationError(
            QCoreApplication::translate("TailscaleIntegration", "Tailscale could not be opened."));
    }
}

void openDownloadPage(const TailscaleSetup& setup, Desktop* desktop) {
    // The address is repeated in the error so the user can visit it by hand.
    if (!open(desktop, QUrl(setup.downloadPage))) {
        throw TailscaleIntegrationError(
            QCoreApplication::translate(
                "TailscaleIntegration",
                "Tailscale's download page could not be opened. Visit %1 to install Tailscale.")
                .arg(setup.downloadPage));
    }
}

void TailscaleCli::openSignInPage(const TailscaleSetup& setup, Desktop* desktop) const {
    const std::optional<QString> tool = executable();
    if (!tool) {
        throw TailscaleIntegrationError(
            QCoreApplication::translate("TailscaleIntegration", "Tailscale is not installed yet."));
    }
    // Read at the press: the address belongs to one sign-in attempt and changes with the next.
    ProcessResult result = run(*tool, {QStringLiteral("status"), QStringLiteral("--json")}, limits_.status);
    // On a nonzero exit the message is chosen in this order: a recognised stopped-daemon message,
    // then the tool's own error text, then the sign-in advice when the tool printed nothing.
    if (result.status != 0) {
        throw TailscaleIntegrationError(
            daemonNotRunningMessage(result.error, audience_)
                .value_or(result.error.isEmpty() ? signInCommandAdvice(audience_) : result.error));
    }
    // Output that does not decode as a status document leaves nothing to open, so the user is only
    // told how to sign in.
    const std::optional<TailscaleStatusDocument> document = decodeStatusOutput(std::move(result.output));
    if (!document) {
        throw TailscaleIntegrationError(signInCommandAdvice(audience_));
    }

    QString page;
    // A non-empty AuthURL wins. Otherwise a BackendState of "running", in any letter case, opens
    // setup.consolePage. For example, BackendState "NeedsLogin" with no AuthURL ends in the
    // sign-in advice being thrown.
    if (document->authURL && !document->authURL->isEmpty()) {
        page = *document->authURL;
    } else if (document->backendState.value_or(QString()).compare(QLatin1String("running"),
                                                                  Qt::CaseInsensitive) == 0) {
        // Connected, with nothing to sign in to: the closest thing to opening the Mac application is
        // Tailscale's own list of this network's machines.
        page = setup.consolePage;
    } else {
        throw TailscaleIntegrationError(signInCommandAdvice(audience_));
    }
    // The chosen address goes into the error so the user can open it manually.
    if (!open(desktop, QUrl(page))) {
        throw TailscaleIntegrationError(
            QCoreApplication::translate("TailscaleIntegration",
                                        "Tailscale could not be opened in your browser. Visit %1 instead.")
                .arg(page));
    }
}

} // namespace kelvane
