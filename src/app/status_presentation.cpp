#include "app/status_presentation.h"

#include <QCoreApplication>
#include <QStringList>

namespace kelvane {

namespace {

QString text(const char* sourceText) {
    return QCoreApplication::translate("CompanionController", sourceText);
}

bool connected(const PresentationState& state) {
    return state.tailscaleSnapshot.state == TailscaleConnectionState::connected;
}

// Connected and installed, but Tailscale Serve does not forward to the companion yet.
bool privateSharingNeedsRepair(const PresentationState& state) {
    return connected(state) && state.installed && !state.tailscaleServeReady;
}

} // namespace

QString statusLabel(CompanionStatus status) {
    switch (status) {
    case CompanionStatus::checking:
        return text("Checking");
    case CompanionStatus::needsInstall:
        return text("Setup needed");
    case CompanionStatus::needsUpdate:
        return text("Update ready");
    case CompanionStatus::needsTailscale:
        return text("Tailscale needed");
    case CompanionStatus::running:
        return text("Online");
    case CompanionStatus::stopped:
        return text("Stopped");
    }
    return {};
}

QString statusSymbol(CompanionStatus status) {
    switch (status) {
    case CompanionStatus::checking:
        return QStringLiteral("arrow.triangle.2.circlepath");
    case CompanionStatus::needsInstall:
        return QStringLiteral("square.and.arrow.down");
    case CompanionStatus::needsUpdate:
        return QStringLiteral("arrow.triangle.2.circlepath.circle.fill");
    case CompanionStatus::needsTailscale:
        return QStringLiteral("network.slash");
    case CompanionStatus::running:
        return QStringLiteral("checkmark.circle.fill");
    case CompanionStatus::stopped:
        return QStringLiteral("exclamationmark.circle");
    }
    return {};
}

SemanticColor statusColor(CompanionStatus status) {
    switch (status) {
    case CompanionStatus::checking:
        return SemanticColor::secondary;
    case CompanionStatus::needsInstall:
    case CompanionStatus::needsUpdate:
        return SemanticColor::blue;
    case CompanionStatus::needsTailscale:
    case CompanionStatus::stopped:
        return SemanticColor::orange;
    case CompanionStatus::running:
        return SemanticColor::green;
    }
    return SemanticColor::secondary;
}

bool readyForGallery(const PresentationState& state) {
    return state.installed && connected(state) &&
           (state.status == CompanionStatus::running || state.status == CompanionStatus::needsUpdate);
}

QString mainActionLabel(const PresentationState& state) {
    return readyForGallery(state) ? text("Open Gallery") : serviceActionLabel(state);
}

QString mainActionSymbol(const PresentationState& state) {
    return readyForGallery(state) ? QStringLiteral("rectangle.portrait.and.arrow.right")
                                  : serviceActionSymbol(state);
}

QString serviceActionLabel(const PresentationState& state) {
    if (state.serviceNeedsUpdate) {
        return text("Finish Update");
    }
    if (!connected(state)) {
        return tailscaleActionLabel(state);
    }
    return state.installed ? text("Repair & Restart") : text("Install & Start");
}

QString serviceActionSymbol(const PresentationState& state) {
    if (state.serviceNeedsUpdate) {
        return QStringLiteral("arrow.triangle.2.circlepath.circle.fill");
    }
    if (!connected(state)) {
        return tailscaleSymbol(state);
    }
    return state.installed ? QStringLiteral("wrench.and.screwdriver") : QStringLiteral("play.fill");
}

bool tailscaleReady(const PresentationState& state) {
    return connected(state);
}

QString tailscaleSymbol(const PresentationState& state) {
    switch (state.tailscaleSnapshot.state) {
    case TailscaleConnectionState::checking:
        return QStringLiteral("arrow.triangle.2.circlepath");
    case TailscaleConnectionState::notInstalled:
        return QStringLiteral("square.and.arrow.down");
    case TailscaleConnectionState::needsSignIn:
    case TailscaleConnectionState::unavailable:
        return QStringLiteral("network.slash");
    case TailscaleConnectionState::connected:
        return privateSharingNeedsRepair(state) ? QStringLiteral("exclamationmark.shield")
                                                : QStringLiteral("lock.shield.fill");
    }
    return {};
}

QString tailscaleSummary(const PresentationState& state) {
    switch (state.tailscaleSnapshot.state) {
    case TailscaleConnectionState::checking:
        return text("Checking Tailscale…");
    case TailscaleConnectionState::notInstalled:
        return text("Tailscale needs to be installed");
    case TailscaleConnectionState::needsSignIn:
        return text("Tailscale needs your sign-in");
    case TailscaleConnectionState::unavailable:
        return text("Tailscale is not connected");
    case TailscaleConnectionState::connected:
        return privateSharingNeedsRepair(state) ? text("Private sharing needs repair")
                                                : text("Tailscale is connected");
    }
    return {};
}

QString tailscaleActionLabel(const PresentationState& state) {
    switch (state.tailscaleSnapshot.state) {
    case TailscaleConnectionState::checking:
        return text("Checking…");
    case TailscaleConnectionState::notInstalled:
        return text("Install Tailscale…");
    case TailscaleConnectionState::needsSignIn:
    case TailscaleConnectionState::unavailable:
    case TailscaleConnectionState::connected:
        return text("Open Tailscale");
    }
    return {};
}

QString tailscaleDetail(const PresentationState& state) {
    const TailscaleSnapshot& snapshot = state.tailscaleSnapshot;
    if (snapshot.message) {
        return *snapshot.message;
    }
    QStringList names;
    for (const auto& name : {snapshot.loginName, snapshot.tailnetName, snapshot.dnsName}) {
        if (name) {
            names.append(*name);
        }
    }
    const QString identity = names.join(QStringLiteral(" · "));
    if (state.installed && !state.tailscaleServeReady) {
        return identity + text(". Choose Repair & Restart so Kelvane can configure private HTTPS access.");
    }
    if (identity.isEmpty()) {
        return text("Kelvane will use this connection for private discovery and streaming.");
    }
    return identity + text(" · Kelvane uses this connection for private discovery and streaming.");
}

} // namespace kelvane
