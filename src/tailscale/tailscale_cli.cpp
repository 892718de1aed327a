#include "tailscale/tailscale_cli.h"

#include "platform/child_process.h"
#include "platform/executables.h"

#include <QFileInfo>

namespace kelvane::TailscaleIntegration {

std::optional<QString> executable(const QStringList& candidates) {
    return firstExecutable(candidates);
}

namespace {

std::optional<EnvironmentOverrides> environmentFor(const QString& executable) {
    const QString lastComponent = QFileInfo(executable).fileName();
    if (lastComponent.compare(QStringLiteral("tailscale"), Qt::CaseInsensitive) == 0) {
        return EnvironmentOverrides{{QStringLiteral("TAILSCALE_BE_CLI"), QStringLiteral("1")}};
    }
    return std::nullopt;
}

} // namespace

CommandResult run(const QString& executable, const QStringList& arguments) {
    DecodedChildOutput result = runAndDecode(executable, arguments, environmentFor(executable));
    return CommandResult{
        .status = result.status, .output = std::move(result.output), .errorOutput = std::move(result.error)};
}

CommandBytesResult runCapturingBytes(const QString& executable, const QStringList& arguments) {
    ChildProcessOutcome outcome = runChildProcess(executable, arguments, environmentFor(executable));
    if (!outcome.started) {
        return CommandBytesResult{.status = -1, .output = QByteArray(), .errorOutput = outcome.startFailure};
    }
    return CommandBytesResult{.status = outcome.status,
                              .output = std::move(outcome.standardOutput),
                              .errorOutput = decodeLossyUtf8(outcome.standardError).trimmed()};
}

} // namespace kelvane::TailscaleIntegration
