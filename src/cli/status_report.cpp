/*
 * Renders the controller's state as text for people or as JSON for scripts. statusText writes a
 * version line, then "label: value" lines mixed with the controller's own summary and detail
 * sentences, and the file locations taken from the controller's layout and platform. statusJson
 * puts the same fields, the derived labels and the raw Tailscale snapshot into one object. Enum
 * values appear as their case names and absent optional strings as null.
 */
#include "cli/status_report.h"

#include "app/companion_controller.h"

#include <QCoreApplication>
#include <nlohmann/json.hpp>

namespace kelvane::cli {

namespace {

// Returns the enumerator's own spelling, a key that scripts can match and that does not change
// with translation. A value outside the switch falls back to "checking".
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

// Same scheme for the Tailscale connection state, with the same fallback.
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

// QString::toStdString encodes as UTF-8, which is what nlohmann::json expects in strings.
nlohmann::json jsonText(const QString& value) {
    return value.toStdString();
}

// An absent value becomes JSON null rather than an empty string, so a script can tell a missing
// value from an empty one.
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
    line(QCoreApplication::translate("StatusReport", "Status"), statusLabel(controller.status()));
    out += controller.summary() + QLatin1Char('\n');
    out += controller.detail() + QLatin1Char('\n');
    line(QCoreApplication::translate("StatusReport", "Tailscale"), controller.tailscaleSummary());
    // The window's sentence names its button; a terminal names the command that does the same.
    out += tailscaleDetail(controller.presentationState(), Audience::terminal) + QLatin1Char('\n');
    line(QCoreApplication::translate("StatusReport", "Media folders"), controller.mediaFolderSummary());
    line(QCoreApplication::translate("StatusReport", "Cooking folder"), controller.cookingFolderSummary());
    line(QCoreApplication::translate("StatusReport", "Configuration"), layout.configFile());
    line(QCoreApplication::translate("StatusReport", "Launch agent"), layout.launchAgentFile());
    line(QCoreApplication::translate("StatusReport", "Logs"), layout.logsDirectory());
    line(QCoreApplication::translate("StatusReport", "Resources"),
         platform.bases.resources.value_or(QCoreApplication::translate("StatusReport", "(none)")));
    line(QStringLiteral("launchctl"), platform.systemPaths.launchctl);
    return out;
}

QByteArray statusJson(const CompanionController& controller) {
    const TailscaleSnapshot& snapshot = controller.tailscaleSnapshot();
    // nlohmann::json keeps object keys sorted by default, so the output lists keys alphabetically,
    // not in this order.
    const nlohmann::json document = {
        {"status", caseName(controller.status())},
        {"summary", jsonText(controller.summary())},
        {"detail", jsonText(controller.detail())},
        {"installed", controller.installed()},
        {"busy", controller.busy()},
        {"serviceNeedsUpdate", controller.serviceNeedsUpdate()},
        {"tailscaleServeReady", controller.tailscaleServeReady()},
        {"mediaFolderSummary", jsonText(controller.mediaFolderSummary())},
        {"cookingFolderSummary", jsonText(controller.cookingFolderSummary())},
        {"currentVersion", jsonText(controller.currentVersion())},
        {"readyForGallery", controller.readyForGallery()},
        {"mainActionLabel", jsonText(controller.mainActionLabel())},
        {"serviceActionLabel", jsonText(controller.serviceActionLabel())},
        {"tailscaleSummary", jsonText(controller.tailscaleSummary())},
        {"tailscaleDetail", jsonText(controller.tailscaleDetail())},
        {"tailscaleActionLabel", jsonText(controller.tailscaleActionLabel())},
        {"tailscale",
         {{"state", caseName(snapshot.state)},
          {"loginName", optionalText(snapshot.loginName)},
          {"tailnetName", optionalText(snapshot.tailnetName)},
          {"dnsName", optionalText(snapshot.dnsName)},
          {"message", optionalText(snapshot.message)}}},
    };
    // Two-space indentation and a final newline, so the document ends on its own line in a
    // terminal or pipe.
    return QByteArray::fromStdString(document.dump(2) + "\n");
}

} // namespace kelvane::cli
