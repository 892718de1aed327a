#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

namespace kelvane {

// What launchd said about the agent's job.
struct LaunchdReport {
    bool running = false;
    QString error;                   // launchctl's trimmed standard error, or why it could not answer
    std::optional<qint64> processId; // the job's process while it has one
};

} // namespace kelvane
