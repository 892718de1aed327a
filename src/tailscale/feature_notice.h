#pragma once

#include "platform/audience.h"
#include "platform/errors.h"

#include <QByteArrayView>
#include <QString>
#include <optional>

namespace kelvane {

// What the Tailscale CLI prints, and then waits on, when a command needs a tailnet feature nobody has turned
// on yet: the feature's name and the address of the administration page that turns it on.
struct FeatureNotice {
    QString feature; // "Serve", "Funnel"…, as the CLI names it
    QString address; // an https address

    friend bool operator==(const FeatureNotice&, const FeatureNotice&) = default;
};

// Finds the notice in output that may still be arriving: a complete https address (its line ended) after
// "To enable, visit:". The feature is read from the "<Feature> is not enabled on your tailnet." line before
// it, and is "Serve" when that line is missing.
std::optional<FeatureNotice> findFeatureNotice(QByteArrayView output);

// What to tell `audience` about the notice: the address that turns the feature on, then how to try again.
QString featureNotEnabledMessage(const FeatureNotice& notice, Audience audience);

// A command that cannot go on until the user turns a feature on for the tailnet. Its description is the
// window's.
class TailscaleFeatureNotEnabledError : public TailscaleIntegrationError {
public:
    explicit TailscaleFeatureNotEnabledError(FeatureNotice notice);
    const FeatureNotice& notice() const { return notice_; }

private:
    FeatureNotice notice_;
};

} // namespace kelvane
