/*
 * Finds the Tailscale tool among the candidates and runs its commands as child processes. Each
 * command runs under a time limit, and when the limit expires the message names it in seconds. An
 * environment override is picked from the program's file name.
 */
#include "tailscale/tailscale_cli.h"

#include "platform/executables.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace kelvane {

namespace {

// Only the last path component is compared, so a program named Tailscale or tailscale gets the
// override while, for example, tailscaled does not.
std::optional<EnvironmentOverrides> environmentFor(const QString& executable) {
    const QString lastComponent = QFileInfo(executable).fileName();
    if (lastComponent.compare(QStringLiteral("tailscale"), Qt::CaseInsensitive) == 0) {
        return EnvironmentOverrides{{QStringLiteral("TAILSCALE_BE_CLI"), QStringLiteral("1")}};
    }
    return std::nullopt;
}

} // namespace

TailscaleCli::TailscaleCli(QStringList candidates, TailscaleTimeLimits limits)
    : candidates_(std::move(candidates)), limits_(limits) {}

std::optional<QString> TailscaleCli::executable() const {
    // Looked up again on every call; nothing about the tool is stored in the object.
    return firstExecutable(candidates_);
}

ProcessResult TailscaleCli::run(const QString& executable, const QStringList& arguments,
                                std::chrono::milliseconds timeLimit, const OutputWatcher& watcher) {
    const TimeLimit limit{
        .duration = timeLimit,
        .expiredMessage =
            QCoreApplication::translate("TailscaleIntegration", "Tailscale did not answer within %1 seconds.")
                .arg(secondsText(timeLimit)),
    };
    // The environment override depends only on the executable's name, never on the arguments.
    return runChildProcess(executable, arguments, limit, environmentFor(executable), watcher);
}

} // namespace kelvane
