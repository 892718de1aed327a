/*
 * Recognises the Tailscale CLI's "To enable, visit:" notice in output that may be partial, and
 * turns it into a message or an error. findFeatureNotice decodes the bytes leniently, matches the
 * notice, checks the address as a strict URL with a host, and fills in the feature name.
 * featureNotEnabledMessage puts that name and address into an audience-specific sentence. The
 * error class always uses the window's sentence.
 */
#include "tailscale/feature_notice.h"

#include "platform/child_process.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QUrl>

namespace kelvane {

std::optional<FeatureNotice> findFeatureNotice(QByteArrayView output) {
    // The CLI prints the address on a line of its own after this one, indented; the address only counts once
    // its line has ended, so a half-written one is never taken.
    static const QRegularExpression notice(
        QStringLiteral(R"((?:^|\n)[ \t]*(?:(\S+) is not enabled on your tailnet\.[ \t]*\r?\n[ \t]*)?)"
                       R"(To enable, visit:\s*(https://\S+)[ \t]*\r?\n)"));
    const QRegularExpressionMatch match = notice.match(decodeLossyUtf8(output.toByteArray()));
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    // StrictMode rejects characters a URL may not contain; an address without a host also counts
    // as no notice.
    const QUrl address(match.captured(2), QUrl::StrictMode);
    if (!address.isValid() || address.host().isEmpty()) {
        return std::nullopt;
    }
    const QString feature = match.captured(1);
    // An empty group 1 means the feature line was absent, so "Serve" is assumed. The address is
    // returned as captured, not as QUrl re-encoded it.
    return FeatureNotice{.feature = feature.isEmpty() ? QStringLiteral("Serve") : feature,
                         .address = match.captured(2)};
}

QString featureNotEnabledMessage(const FeatureNotice& notice, Audience audience) {
    const QString sentence =
        audience == Audience::terminal
            ? QCoreApplication::translate("TailscaleIntegration",
                                          "Tailscale %1 is not turned on for your tailnet "
                                          "yet. Open %2 to turn it on, then run "
                                          "`kelvane-cli start`.")
            : QCoreApplication::translate("TailscaleIntegration",
                                          "Tailscale %1 is not turned on for your tailnet "
                                          "yet. Open %2 to turn it on, then choose Repair & "
                                          "Restart.");
    return sentence.arg(notice.feature, notice.address);
}

// The description always uses the window's wording; notice() keeps the parts for any other
// wording.
TailscaleFeatureNotEnabledError::TailscaleFeatureNotEnabledError(FeatureNotice notice)
    : TailscaleIntegrationError(featureNotEnabledMessage(notice, Audience::window)),
      notice_(std::move(notice)) {}

} // namespace kelvane
