/*
 * Maps the companion status and the Tailscale state to the labels, symbol names and colours the
 * front ends show, and picks the main action. The main button opens the gallery once the companion
 * is ready for it. Otherwise it falls back to the service action, which in turn defers to the
 * Tailscale action while Tailscale is not connected. Each function reads only the
 * PresentationState or status it is given, plus the current translation.
 */
#include "app/status_presentation.h"

#include <QCoreApplication>
#include <QStringList>

namespace kelvane {

namespace {

bool connected(const PresentationState& state) {
    return state.tailscaleSnapshot.state == TailscaleConnectionState::connected;
}

// Connected and installed, but Tailscale Serve does not forward to the companion yet.
bool privateSharingNeedsRepair(const PresentationState& state) {
    return connected(state) && state.installed && !state.tailscaleServeReady;
}

} // namespace

// Every enum value returns inside the switch; the trailing return only covers a value outside the
// enum, such as one cast from an integer.
QString statusLabel(CompanionStatus status) {
    switch (status) {
    case CompanionStatus::checking:
        return QCoreApplication::translate("CompanionController", "Checking");
    case CompanionStatus::needsInstall:
        return QCoreApplication::translate("CompanionController", "Setup needed");
    case CompanionStatus::needsUpdate:
        return QCoreApplication::translate("CompanionController", "Update ready");
    case CompanionStatus::needsTailscale:
        return QCoreApplication::translate("CompanionController", "Tailscale needed");
    case CompanionStatus::running:
        return QCoreApplication::translate("CompanionController", "Online");
    case CompanionStatus::stopped:
        return QCoreApplication::translate("CompanionController", "Stopped");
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

// Install and update share blue, while Tailscale problems and a stopped agent share orange. A
// value outside the enum falls back to secondary, like checking.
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

// needsUpdate counts as ready alongside running, so the main button offers the gallery while an
// update is pending. Stopped, needsTailscale, needsInstall and checking never do.
bool readyForGallery(const PresentationState& state) {
    return state.installed && connected(state) &&
           (state.status == CompanionStatus::running || state.status == CompanionStatus::needsUpdate);
}

QString mainActionLabel(const PresentationState& state) {
    return readyForGallery(state) ? QCoreApplication::translate("CompanionController", "Open Gallery")
                                  : serviceActionLabel(state);
}

QString mainActionSymbol(const PresentationState& state) {
    return readyForGallery(state) ? QStringLiteral("rectangle.portrait.and.arrow.right")
                                  : serviceActionSymbol(state);
}

// A pending update outranks Tailscale, so Finish Update shows even while disconnected. Only a
// connected state with no pending update chooses between Repair & Restart and Install & Start, by
// whether the agent is installed. This matches performServiceAction, which installs in exactly
// these cases.
QString serviceActionLabel(const PresentationState& state) {
    if (state.serviceNeedsUpdate) {
        return QCoreApplication::translate("CompanionController", "Finish Update");
    }
    if (!connected(state)) {
        return tailscaleActionLabel(state);
    }
    return state.installed ? QCoreApplication::translate("CompanionController", "Repair & Restart")
                           : QCoreApplication::translate("CompanionController", "Install & Start");
}

// Tests the same conditions in the same order as serviceActionLabel, so the symbol and the label
// describe one action.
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

// A connected Tailscale shows the warning shield when the agent is installed but Serve is not
// ready. needsSignIn and unavailable share the disconnected symbol.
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

// When Tailscale is connected but Serve is missing for an installed agent, the summary reads
// "Private sharing needs repair" instead of "connected".
QString tailscaleSummary(const PresentationState& state) {
    switch (state.tailscaleSnapshot.state) {
    case TailscaleConnectionState::checking:
        return QCoreApplication::translate("CompanionController", "Checking Tailscale…");
    case TailscaleConnectionState::notInstalled:
        return QCoreApplication::translate("CompanionController", "Tailscale needs to be installed");
    case TailscaleConnectionState::needsSignIn:
        return QCoreApplication::translate("CompanionController", "Tailscale needs your sign-in");
    case TailscaleConnectionState::unavailable:
        return QCoreApplication::translate("CompanionController", "Tailscale is not connected");
    case TailscaleConnectionState::connected:
        return privateSharingNeedsRepair(state)
                   ? QCoreApplication::translate("CompanionController", "Private sharing needs repair")
                   : QCoreApplication::translate("CompanionController", "Tailscale is connected");
    }
    return {};
}

// Every state from sign-in onward, connected included, offers the same Open Tailscale action.
QString tailscaleActionLabel(const PresentationState& state) {
    switch (state.tailscaleSnapshot.state) {
    case TailscaleConnectionState::checking:
        return QCoreApplication::translate("CompanionController", "Checking…");
    case TailscaleConnectionState::notInstalled:
        return QCoreApplication::translate("CompanionController", "Install Tailscale…");
    case TailscaleConnectionState::needsSignIn:
    case TailscaleConnectionState::unavailable:
    case TailscaleConnectionState::connected:
        return QCoreApplication::translate("CompanionController", "Open Tailscale");
    }
    return {};
}

// A message in the snapshot replaces everything else. Otherwise the login, tailnet and DNS names
// are trimmed and joined with " · ", skipping empty names and case-insensitive repeats; for
// example, login "Home" and tailnet "home" give the single entry "Home".
QString tailscaleDetail(const PresentationState& state, Audience audience) {
    const TailscaleSnapshot& snapshot = state.tailscaleSnapshot;
    if (snapshot.message) {
        return *snapshot.message;
    }
    // A tailnet is often named after its owner's login; each name shows once, and an empty one not at all.
    QStringList names;
    for (const auto& name : {snapshot.loginName, snapshot.tailnetName, snapshot.dnsName}) {
        if (name && !name->trimmed().isEmpty() && !names.contains(name->trimmed(), Qt::CaseInsensitive)) {
            names.append(name->trimmed());
        }
    }
    const QString identity = names.join(QStringLiteral(" · "));
    // This check does not look at the Tailscale state. With names present, the result reads
    // "<names>. Choose Repair & Restart…"; with none, the repair step stands alone.
    if (state.installed && !state.tailscaleServeReady) {
        const QString repair =
            audience == Audience::terminal
                ? QCoreApplication::translate(
                      "CompanionController", "Run `kelvane-cli start` so Kelvane can configure private HTTPS "
                                             "access.")
                : QCoreApplication::translate(
                      "CompanionController", "Choose Repair & Restart so Kelvane can configure private HTTPS "
                                             "access.");
        return identity.isEmpty() ? repair : identity + QStringLiteral(". ") + repair;
    }
    // The suffix below begins with " · " so that it joins the identity; this branch, with no
    // names, phrases the sentence on its own.
    if (identity.isEmpty()) {
        return QCoreApplication::translate(
            "CompanionController", "Kelvane will use this connection for private discovery and streaming.");
    }
    return identity + QCoreApplication::translate("CompanionController",
                                                  " · Kelvane uses this connection for private discovery and "
                                                  "streaming.");
}

} // namespace kelvane
