#pragma once

#include "app/companion_status.h"
#include "app/status_presentation.h"
#include "platform/platform.h"
#include "service/launchd_report.h"

#include <QString>
#include <optional>

namespace kelvane {

// What a refresh found before it asks launchd anything.
struct RefreshFindings {
    PresentationState presentation;      // installed, serviceNeedsUpdate, the Tailscale snapshot, Serve
    bool launchAgentEntryExists = false; // an entry of any kind at the launch agent path, ours or not
};

struct StatusDecision {
    CompanionStatus status = CompanionStatus::checking;
    QString summary;
    QString detail;

    friend bool operator==(const StatusDecision&, const StatusDecision&) = default;
};

// The decision list's first rules: Tailscale, installation, version. Nothing when only launchd can tell,
// so the launchctl query is made only then.
// `words` name the computer the way its platform does.
std::optional<StatusDecision> decideWithoutLaunchd(const RefreshFindings& findings,
                                                   const PlatformWords& words);

// The last rules, from launchd's report: running and served, or stopped. A stopped service is restored by
// the window's button or by the terminal's command, whichever `audience` has.
StatusDecision decideFromLaunchd(const LaunchdReport& report, bool tailscaleServeReady,
                                 const PlatformWords& words, Audience audience);

} // namespace kelvane
