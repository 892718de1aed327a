/*
 * Builds the TimeLimit values for launchctl and the gallery opener. Each pairs a duration with a
 * translated sentence that states it in seconds through secondsText.
 */
#include "service/process_runner.h"

#include <QCoreApplication>

namespace kelvane {

// The sentence is formatted when the limit is made, so it always names the duration this value
// carries.
TimeLimit launchctlLimit(std::chrono::milliseconds duration) {
    return TimeLimit{
        .duration = duration,
        .expiredMessage =
            QCoreApplication::translate("ProcessRunner", "launchctl did not answer within %1 seconds.")
                .arg(secondsText(duration)),
    };
}

TimeLimit galleryOpenerLimit(std::chrono::milliseconds duration) {
    return TimeLimit{
        .duration = duration,
        .expiredMessage = QCoreApplication::translate("ProcessRunner",
                                                      "The gallery opener did not answer within %1 seconds.")
                              .arg(secondsText(duration)),
    };
}

} // namespace kelvane
