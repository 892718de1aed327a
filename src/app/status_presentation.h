/*
 * Declares the free functions that turn a companion status, or a PresentationState of controller
 * fields, into the label, system symbol name and semantic colour the window shows. Callers fill a
 * PresentationState and pass it whole, so each derived function takes only those fields.
 * tailscaleDetail alone also takes an Audience, which defaults to the window, so the same state
 * can be worded for a terminal instead.
 */
#pragma once

#include "app/companion_status.h"
#include "platform/audience.h"
#include "tailscale/tailscale_snapshot.h"

#include <QString>

namespace kelvane {

// The platform's semantic colours the window draws status in.
enum class SemanticColor { blue, orange, green, secondary };

QString statusLabel(CompanionStatus status);
QString statusSymbol(CompanionStatus status); // a system symbol name
SemanticColor statusColor(CompanionStatus status);

// The controller fields the window's derived texts depend on.
struct PresentationState {
    CompanionStatus status = CompanionStatus::checking;
    bool installed = false;
    bool serviceNeedsUpdate = false;
    TailscaleSnapshot tailscaleSnapshot;
    bool tailscaleServeReady = false;
};

bool readyForGallery(const PresentationState& state);
QString mainActionLabel(const PresentationState& state);
QString mainActionSymbol(const PresentationState& state);
QString serviceActionLabel(const PresentationState& state);
QString serviceActionSymbol(const PresentationState& state);
bool tailscaleReady(const PresentationState& state);
QString tailscaleSymbol(const PresentationState& state);
QString tailscaleSummary(const PresentationState& state);
QString tailscaleDetail(const PresentationState& state, Audience audience = Audience::window);
QString tailscaleActionLabel(const PresentationState& state);

} // namespace kelvane
