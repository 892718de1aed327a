/*
 * Thin controller wrappers that pass the controller's layout, and where needed its platform
 * origins and computer name, to the free state-preparation and repair functions of the same names.
 */
#include "app/companion_controller.h"
#include "state/config_repairs.h"
#include "state/legacy_directories.h"
#include "state/local_state.h"

namespace kelvane {

void CompanionController::prepareLocalState() const {
    kelvane::prepareLocalState(layout_, platform_.origins, platform_.computerName);
}

QStringList CompanionController::legacyStateDirectories() const {
    return kelvane::legacyStateDirectories(layout_);
}

void CompanionController::repairGalleryDomainConfiguration() const {
    kelvane::repairGalleryDomainConfiguration(layout_, platform_.origins);
}

void CompanionController::repairLegacyCookingDirectory() const {
    kelvane::repairLegacyCookingDirectory(layout_);
}

} // namespace kelvane
