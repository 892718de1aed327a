#include "gui/startup_warm_up.h"

namespace kelvane {

StartupWarmUp::StartupWarmUp() {
    displayLibrariesLoaded_.count_down();
}

StartupWarmUp::~StartupWarmUp() = default;

void StartupWarmUp::releaseDisplayLibraries() {}

} // namespace kelvane
