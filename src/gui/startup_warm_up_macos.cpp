/*
 * On macOS the warm-up has nothing to start, so construction, destruction and finish do nothing.
 */
#include "gui/startup_warm_up.h"

namespace kelvane {

StartupWarmUp::StartupWarmUp() = default;

StartupWarmUp::~StartupWarmUp() = default;

void StartupWarmUp::finish() {}

} // namespace kelvane
