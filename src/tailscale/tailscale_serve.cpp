#include "tailscale/feature_notice.h"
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
    // The CLI waits, without end, for Serve to be turned on for the tailnet; the address it prints is all
    // the user needs, so the command is ended as soon as it is there.
    const auto noticeArrived = [](QByteArrayView output, QByteArrayView errors) {
        return findFeatureNotice(output) || findFeatureNotice(errors);
    };
    const ProcessResult result =
        run(*tool, {QStringLiteral("serve"), QStringLiteral("--bg"), QString::number(port)}, limits_.serve,
            noticeArrived);
    if (result.stoppedByWatcher()) {
        std::optional<FeatureNotice> notice = findFeatureNotice(result.output);
        if (!notice) {
            notice = findFeatureNotice(result.error.toUtf8() + '\n');
        }
        if (notice) {
            throw TailscaleFeatureNotEnabledError(std::move(*notice));
        }
    }
    if (result.status == 0) {
        return;
    }
    throw TailscaleIntegrationError(
        result.error.isEmpty()
            ? QCoreApplication::translate("TailscaleIntegration", "Tailscale Serve could not start.")
            : result.error);
}

} // namespace kelvane
