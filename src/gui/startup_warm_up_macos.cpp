#include "gui/startup_warm_up.h"

namespace kelvane {

StartupWarmUp::StartupWarmUp() {
    displayPluginLoaded_.count_down();
}

StartupWarmUp::~StartupWarmUp() = default;

void StartupWarmUp::releaseDisplayPlugin() {}

} // namespace kelvane
