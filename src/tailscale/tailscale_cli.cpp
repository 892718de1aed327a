#include "tailscale/tailscale_cli.h"

#include "platform/child_process.h"

#include <QFileInfo>

namespace kelvane::TailscaleIntegration {

std::optional<QString> executable(const QStringList& candidates) {
    for (const QString& candidate : candidates) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable()) {
            return candidate;
        }
    }
    return std::nullopt;
}

CommandResult run(const QString& executable, const QStringList& arguments) {
    std::optional<EnvironmentOverrides> environment;
    const QString lastComponent = QFileInfo(executable).fileName();
    if (lastComponent.compare(QStringLiteral("tailscale"), Qt::CaseInsensitive) == 0) {
        environment = EnvironmentOverrides{{QStringLiteral("TAILSCALE_BE_CLI"), QStringLiteral("1")}};
    }
    DecodedChildOutput result = runAndDecode(executable, arguments, environment);
    return CommandResult{
        .status = result.status, .output = std::move(result.output), .errorOutput = std::move(result.error)};
}

} // namespace kelvane::TailscaleIntegration
