#include "tailscale/tailscale_serve.h"

#include "tailscale/tailscale_cli.h"
#include "tailscale/tailscale_snapshot.h"

#include <QCoreApplication>

namespace kelvane::TailscaleIntegration {

bool serveIsConfigured(int port, const QStringList& candidates) {
    const std::optional<QString> tool = executable(candidates);
    if (!tool) {
        return false;
    }
    const CommandResult result =
        run(*tool, {QStringLiteral("serve"), QStringLiteral("status"), QStringLiteral("--json")});
    if (result.status != 0) {
        return false;
    }
    // A plain text search on purpose: it holds across changes to the layout of Serve's configuration.
    const QString portText = QString::number(port);
    return result.output.contains(QStringLiteral("127.0.0.1:") + portText) ||
           result.output.contains(QStringLiteral("localhost:") + portText);
}

void configureServe(int port, const QStringList& candidates) {
    const std::optional<QString> tool = executable(candidates);
    if (!tool) {
        throw TailscaleIntegrationError(QCoreApplication::translate(
            "TailscaleIntegration", "Install Tailscale before enabling private access."));
    }
    const CommandResult result =
        run(*tool, {QStringLiteral("serve"), QStringLiteral("--bg"), QString::number(port)});
    if (result.status == 0) {
        return;
    }
    throw TailscaleIntegrationError(
        result.errorOutput.isEmpty()
            ? QCoreApplication::translate("TailscaleIntegration", "Tailscale Serve could not start.")
            : result.errorOutput);
}

} // namespace kelvane::TailscaleIntegration
