#include "cli/status_report.h"

#include "app/companion_controller.h"

#include <nlohmann/json.hpp>

namespace kelvane::cli {

namespace {

const char* caseName(CompanionStatus status) {
    switch (status) {
    case CompanionStatus::checking:
        return "checking";
    case CompanionStatus::needsInstall:
        return "needsInstall";
    case CompanionStatus::needsUpdate:
        return "needsUpdate";
    case CompanionStatus::needsTailscale:
        return "needsTailscale";
    case CompanionStatus::running:
        return "running";
    case CompanionStatus::stopped:
        return "stopped";
    }
    return "checking";
}

const char* caseName(TailscaleConnectionState state) {
    switch (state) {
    case TailscaleConnectionState::checking:
        return "checking";
    case TailscaleConnectionState::notInstalled:
        return "notInstalled";
    case TailscaleConnectionState::needsSignIn:
        return "needsSignIn";
    case TailscaleConnectionState::connected:
        return "connected";
    case TailscaleConnectionState::unavailable:
        return "unavailable";
    }
    return "checking";
}

nlohmann::json text(const QString& value) {
    return value.toStdString();
}

nlohmann::json optionalText(const std::optional<QString>& value) {
    return value ? nlohmann::json(value->toStdString()) : nlohmann::json(nullptr);
}

} // namespace

QString statusText(const CompanionController& controller) {
    const auto& platform = controller.platform();
    const auto& layout = controller.layout();
    QString out;
    const auto line = [&out](const QString& label, const QString& value) {
        out += label + QStringLiteral(": ") + value + QLatin1Char('\n');
    };
    out += QStringLiteral("Kelvane %1\n").arg(controller.currentVersion());
    line(QStringLiteral("Status"), statusLabel(controller.status()));
    out += controller.summary() + QLatin1Char('\n');
    out += controller.detail() + QLatin1Char('\n');
    line(QStringLiteral("Tailscale"), controller.tailscaleSummary());
    out += controller.tailscaleDetail() + QLatin1Char('\n');
    line(QStringLiteral("Media folders"), controller.mediaFolderSummary());
    line(QStringLiteral("Cooking folder"), controller.cookingFolderSummary());
    line(QStringLiteral("Configuration"), layout.configFile());
    line(QStringLiteral("Launch agent"), layout.launchAgentFile());
    line(QStringLiteral("Logs"), layout.logsDirectory());
    line(QStringLiteral("Resources"), platform.bases.resources.value_or(QStringLiteral("(none)")));
    line(QStringLiteral("launchctl"), platform.systemPaths.launchctl);
    return out;
}

QByteArray statusJson(const CompanionController& controller) {
    const TailscaleSnapshot& snapshot = controller.tailscaleSnapshot();
    const nlohmann::json document = {
        {"status", caseName(controller.status())},
        {"summary", text(controller.summary())},
        {"detail", text(controller.detail())},
        {"installed", controller.installed()},
        {"busy", controller.busy()},
        {"serviceNeedsUpdate", controller.serviceNeedsUpdate()},
        {"tailscaleServeReady", controller.tailscaleServeReady()},
        {"mediaFolderSummary", text(controller.mediaFolderSummary())},
        {"cookingFolderSummary", text(controller.cookingFolderSummary())},
        {"currentVersion", text(controller.currentVersion())},
        {"readyForGallery", controller.readyForGallery()},
        {"mainActionLabel", text(controller.mainActionLabel())},
        {"serviceActionLabel", text(controller.serviceActionLabel())},
        {"tailscaleSummary", text(controller.tailscaleSummary())},
        {"tailscaleDetail", text(controller.tailscaleDetail())},
        {"tailscaleActionLabel", text(controller.tailscaleActionLabel())},
        {"tailscale",
         {{"state", caseName(snapshot.state)},
          {"loginName", optionalText(snapshot.loginName)},
          {"tailnetName", optionalText(snapshot.tailnetName)},
          {"dnsName", optionalText(snapshot.dnsName)},
          {"message", optionalText(snapshot.message)}}},
    };
    return QByteArray::fromStdString(document.dump(2) + "\n");
}

} // namespace kelvane::cli
