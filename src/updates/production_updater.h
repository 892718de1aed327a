#pragma once

#include "updates/update_user_driver.h"
#include "updates/updater.h"

namespace kelvane {

// The updater this build ships with, showing its dialogs through userDriver (which must outlive it).
UpdaterFactory productionUpdaterFactory(UpdateUserDriver& userDriver);

} // namespace kelvane
