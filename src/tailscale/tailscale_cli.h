#pragma once

#include "platform/audience.h"
#include "platform/child_process.h"
#include "platform/desktop.h"
#include "platform/errors.h"
#include "platform/platform.h"
#include "tailscale/tailscale_snapshot.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

namespace kelvane {

// How long each Tailscale command may run before it is stopped and reported.
struct TailscaleTimeLimits {
    // `status --json` and `serve status --json` only read the daemon's state and answer at once.
    std::chrono::milliseconds status = std::chrono::seconds(10);
    // `serve --bg` has the daemon provision the certificate and write its configuration.
    std::chrono::milliseconds serve = std::chrono::seconds(30);
};

// The Tailscale command-line tool. Nothing is kept between calls: each operation looks the tool up again
// among the candidates, so a Tailscale installed or removed while the application runs is seen at the next
// call. Every command has a time limit; the operations block their thread while it runs.
class TailscaleCli {
public:
    explicit TailscaleCli(QStringList candidates, TailscaleTimeLimits limits = {});

    // The first of the candidates that is an executable file (symbolic links followed).
    std::optional<QString> executable() const;

    // Runs a Tailscale command; never throws. A program whose last path component is "tailscale", in any
    // letter case, gets TAILSCALE_BE_CLI=1 so the Mac application's binary behaves as the command-line
    // tool. One still running at `timeLimit` is stopped with "Tailscale did not answer within N seconds.".
    // `watcher`, when given, sees the output as it arrives and may end the command early.
    static ProcessResult run(const QString& executable, const QStringList& arguments,
                             std::chrono::milliseconds timeLimit, const OutputWatcher& watcher = {});

    // Runs `tailscale status --json` and reduces its answer to a snapshot. Never throws: a missing tool, a
    // failed or silent command or an unreadable document each end in a snapshot that tells the user what
    // to do, in `words`.
    TailscaleSnapshot inspect(const PlatformWords& words) const;

    // Whether Tailscale Serve already forwards to `port` on this machine, judged from the text of
    // `tailscale serve status --json`. False when there is no tool or the command fails; never throws.
    bool serveIsConfigured(int port) const;

    // Turns Serve on in the background for `port` (`tailscale serve --bg <port>`). Throws
    // TailscaleIntegrationError with the tool's own complaint, or a fixed sentence when it gave none; and
    // TailscaleFeatureNotEnabledError, as soon as the tool prints the address that turns the feature on,
    // rather than waiting with it until someone does.
    void configureServe(int port) const;

    // Stands in for opening the Mac application on Linux: reads `status --json` afresh and opens the sign-in
    // address Tailscale reports, or, when it is connected and has none, `setup`'s page of this network's
    // machines. Throws TailscaleIntegrationError when Tailscale is missing, when there is nothing to open
    // (naming the command that signs in), or when the desktop refuses.
    void openSignInPage(const TailscaleSetup& setup, Desktop* desktop) const;

    // Whom the sentences it returns address: the window's user is sent to Refresh Status, a terminal's to
    // `kelvane-cli status`.
    void setAudience(Audience audience) { audience_ = audience; }

private:
    QStringList candidates_;
    TailscaleTimeLimits limits_;
    Audience audience_ = Audience::window;
};

} // namespace kelvane
