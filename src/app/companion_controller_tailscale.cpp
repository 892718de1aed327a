#include "app/companion_controller.h"

#include <QPointer>

// The Tailscale button.

namespace kelvane {

QCoro::Task<> CompanionController::manageTailscale() {
    // Placeholder until the installer download lands: only the busy bracket.
    setBusy(true);
    setBusy(false);
    co_return;
}

} // namespace kelvane
