#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace kelvane::TailscaleIntegration {

struct CommandResult {
    int status = -1;
    QString output;      // standard output as written, lossily decoded
    QString errorOutput; // standard error trimmed, or the start failure's description
};

// The first candidate that is an executable file (symbolic links followed). Nothing is cached, so a
// Tailscale installed or removed while the application runs is seen at the next call.
std::optional<QString> executable(const QStringList& candidates);

// Runs a Tailscale command (or the installer signature check) to its end; never throws. A program whose
// last path component is "tailscale", in any letter case, gets TAILSCALE_BE_CLI=1 so the Mac
// application's binary behaves as the command-line tool.
CommandResult run(const QString& executable, const QStringList& arguments);

// run() with standard output kept as the bytes the command wrote, for a caller that parses megabytes of
// it and would otherwise pay for a round trip through UTF-16. Status and errorOutput are as in run().
struct CommandBytesResult {
    int status = -1;
    QByteArray output;
    QString errorOutput;
};
CommandBytesResult runCapturingBytes(const QString& executable, const QStringList& arguments);

} // namespace kelvane::TailscaleIntegration
