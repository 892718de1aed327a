#pragma once

#include <QtGlobal>
#include <algorithm>
#include <optional>

namespace kelvane {

// How much of a download is done, in whole parts of `steps`, never outside 0…steps even when a server
// sends more than it announced; none while the total is unknown.
inline std::optional<int> completedSteps(qint64 bytesReceived, qint64 bytesTotal, int steps) {
    if (bytesTotal <= 0) {
        return std::nullopt;
    }
    return static_cast<int>(std::clamp<qint64>(bytesReceived, 0, bytesTotal) * steps / bytesTotal);
}

} // namespace kelvane
