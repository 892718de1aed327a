#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace kelvane::cli {

enum class Command {
    status,
    start,
    openGallery,
    addMediaFolder,
    setCookingFolder,
    tailscale,
    checkForUpdates,
    logs
};

// What the user asked for, checked: a folder command carries an absolute path to an existing folder.
struct Request {
    Command command = Command::status;
    bool json = false;
    bool yes = false;
    std::optional<QString> address;
    QString folder;
};

// The command line's outcome when it asks for no work: help, the version, or a usage error.
struct ImmediateAnswer {
    int exitStatus = 0;
    QString standardOutput;
    QString standardError;
};

struct ParsedCommandLine {
    std::optional<Request> request;
    ImmediateAnswer answer;
};

inline constexpr int exitSuccess = 0;
inline constexpr int exitControllerError = 1;
inline constexpr int exitUsage = 2;

// `arguments` without the program name. Relative folder paths are resolved against `workingDirectory`.
ParsedCommandLine parseCommandLine(const QStringList& arguments, const QString& version,
                                   const QString& workingDirectory);

} // namespace kelvane::cli
