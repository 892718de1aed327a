#pragma once

#include "platform/child_process.h"
#include "tailscale/tailscale_snapshot.h"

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
};

} // namespace kelvane
