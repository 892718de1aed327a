#pragma once

#include "platform/child_process.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace kelvane {

struct ProcessResult {
    int status = -1;
    QString output; // standard output as written, lossily decoded
    QString error;  // standard error trimmed, or the start failure's description
};

// Runs an external program to its end and never throws: a program that cannot start comes back with
// status -1 and the platform's description in `error`.
ProcessResult runProcess(const QString& executable, const QStringList& arguments,
                         const std::optional<EnvironmentOverrides>& environment = std::nullopt);

} // namespace kelvane
