#include "tailscale/tailscale_cli.h"

#include <QCoreApplication>

namespace kelvane {

bool TailscaleCli::serveIsConfigured(int port) const {
    const std::optional<QString> tool = executable();
    if (!tool) {
        return false;
    }
    const ProcessResult result = run(
        *tool, {QStringLiteral("serve"), QStringLiteral("status"), QStringLiteral("--json")}, limits_.status);
    if (result.status != 0) {
        return false;
    }
    // A plain byte search on purpose: it holds across changes to the layout of Serve's configuration.
    const QByteArray portText = QByteArray::number(port);
    return result.output.contains("127.0.0.1:" + portText) || result.output.contains("localhost:" + portText);
}

void TailscaleCli::configureServe(int port) const {
    const std::optional<QString> tool = executable();
    if (!tool) {
        throw TailscaleIntegrationError(QCoreApplication::translate(
            "TailscaleIntegration", "Install Tailscale before enabling private access."));
    }
    const ProcessResult result =
        run(*tool, {QStringLiteral("serve"), QStringLiteral("--bg"), QString::number(port)}, limits_.serve);
    if (result.status == 0) {
        return;
    }
    throw TailscaleIntegrationError(
        result.error.isEmpty()
            ? QCoreApplication::translate("TailscaleIntegration", "Tailscale Serve could not start.")
            : result.error);
}

} // namespace kelvane
