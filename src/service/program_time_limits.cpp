/*
 * Builds the TimeLimit values for launchctl and the gallery opener. Each pairs its duration with a
 * sentence, translated in the ProgramTimeLimits context, that names that duration in seconds.
 */
#include "service/program_time_limits.h"

#include <QCoreApplication>

namespace kelvane {

// The installer passes its own command or bootout limit here; the launchctlTimeLimit default
// applies only when no duration is given.
TimeLimit launchctlLimit(std::chrono::milliseconds duration) {
    return TimeLimit{
        .duration = duration,
        .expiredMessage =
            QCoreApplication::translate("ProgramTimeLimits", "launchctl did not answer within %1 seconds.")
                .arg(secondsText(duration)),
    };
}

TimeLimit galleryOpenerLimit(std::chrono::milliseconds duration) {
    return TimeLimit{
        .duration = duration,
        .expiredMessage = QCoreApplication::translate("ProgramTimeLimits",
                                                      "The gallery opener did not answer within %1 seconds.")
                              .arg(secondsText(duration)),
    };
}

} // namespace kelvane
