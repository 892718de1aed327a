/*
 * Maps the Tailscale CLI's text for an unreachable background service onto a user sentence, chosen
 * by which wording the complaint contains (ignoring case) and by audience. The "tailscaled"
 * wording gets the systemctl instruction; the "Tailscale service" wording gets the instruction to
 * open Tailscale. Terminal users are told to run kelvane-cli status, and any other audience is
 * told to choose Refresh Status.
 */
#include "tailscale/daemon_not_running.h"

#include <QCoreApplication>

namespace kelvane {

std::optional<QString> daemonNotRunningMessage(const QString& complaint, Audience audience) {
    const bool terminal = audience == Audience::terminal;
    // The checks run in this order, so a complaint containing both wordings gets the tailscaled
    // sentence.
    if (complaint.contains(QLatin1String("failed to connect to local tailscaled"), Qt::CaseInsensitive)) {
        return terminal
                   ? QCoreApplication::translate("TailscaleIntegration",
                                                 "Tailscale is not running on this computer. Start it with "
                                                 "“sudo systemctl start tailscaled”, then run `kelvane-cli "
                                                 "status`.")
                   : QCoreApplication::translate("TailscaleIntegration",
                                                 "Tailscale is not running on this computer. Start it with "
                                                 "“sudo systemctl start tailscaled”, then choose Refresh "
                                                 "Status.");
    }
    if (complaint.contains(QLatin1String("failed to connect to local Tailscale service"),
                           Qt::CaseInsensitive)) {
        return terminal
                   ? QCoreApplication::translate("TailscaleIntegration",
                                                 "Tailscale is not running on this Mac. Open Tailscale to "
                                                 "start it, then run `kelvane-cli status`.")
                   : QCoreApplication::translate("TailscaleIntegration",
                                                 "Tailscale is not running on this Mac. Open Tailscale to "
                                                 "start it, then choose Refresh Status.");
    }
    // Any other complaint yields nothing, and the caller reports it some other way.
    return std::nullopt;
}

} // namespace kelvane
