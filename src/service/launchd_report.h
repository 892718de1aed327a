#pragma once

#include <QString>

namespace kelvane {

// What launchd said about the agent's job.
struct LaunchdReport {
    bool running = false;
    QString error; // launchctl's trimmed standard error, or why it could not answer
};

} // namespace kelvane
