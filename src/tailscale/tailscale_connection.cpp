/*
 * Reduces `tailscale status --json` to a connection snapshot, taking the first outcome that
 * applies. No tool gives notInstalled. A timed-out command gives unavailable with the time-limit
 * message. A failed command whose error daemonNotRunningMessage recognises gives unavailable. A
 * successful command whose output snapshotFromStatusOutput accepts gives that snapshot. Anything
 * else gives needsSignIn.
 */
#include "tailscale/daemon_not_running.h"
#include "tailscale/tailscale_cli.h"
#include "tailscale/tailscale_status_snapshot.h"

#include <QCoreApplication>

namespace kelvane {

TailscaleSnapshot TailscaleCli::inspect(const PlatformWords& words) const {
    const std::optional<QString> tool = executable();
    if (!tool) {
        return TailscaleSnapshot{
            .state = TailscaleConnectionState::notInstalled,
            .loginName = std::nullopt,
            .tailnetName = std::nullopt,
            .dnsName = std::nullopt,
            .message = QCoreApplication::translate("PlatformWords", words.tailscaleMissing),
        };
    }

    ProcessResult result = run(*tool, {QStringLiteral("status"), QStringLiteral("--json")}, limits_.status);
    // A daemon that does not answer is there but not usable; signing in again would not help.
    if (result.timedOut()) {
        return TailscaleSnapshot{
            .state = TailscaleConnectionState::unavailable,
            .loginName = std::nullopt,
            .tailnetName = std::nullopt,
            .dnsName = std::nullopt,
            .message = result.error,
        };
    }
    // Nobody to sign in with: the service itself is stopped.
    if (result.status != 0) {
        // A failed command whose error is not recognised here falls through, and its error text
        // becomes the needsSignIn message below.
        if (std::optional<QString> notRunning = daemonNotRunningMessage(result.error, audience_)) {
            return TailscaleSnapshot{
                .state = TailscaleConnectionState::unavailable,
                .loginName = std::nullopt,
                .tailnetName = std::nullopt,
                .dnsName = std::nullopt,
                .message = std::move(notRunning),
            };
        }
    }
    // Stays empty when the command failed, so a failed command and an unreadable document both end
    // in the same needsSignIn snapshot.
    std::optional<TailscaleSnapshot> snapshot;
    if (result.status == 0) {
        // The output is moved out, so only result.error is read after this point.
        snapshot = snapshotFromStatusOutput(std::move(result.output), words);
    }
    if (!snapshot) {
        // When the tool printed no error text, the fixed sign-in sentence is used as the message
        // instead.
        return TailscaleSnapshot{
            .state = TailscaleConnectionState::needsSignIn,
            .loginName = std::nullopt,
            .tailnetName = std::nullopt,
            .dnsName = std::nullopt,
            .message = result.error.isEmpty() ? QCoreApplication::translate(
                                                    "TailscaleIntegration",
                                                    "Open Tailscale and sign in to your private network.")
                                              : result.error,
        };
    }
    return *snapshot;
}

} // namespace kelvane
