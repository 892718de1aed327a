#pragma once

#include "platform/platform.h"
#include "service/companion_layout.h"

namespace kelvane {

// Repairs of settings that configuration files from older installations get wrong. Both read the file
// for a change and raise its read, parse and "not valid JSON" errors and write errors unchanged; neither
// writes the file when it has nothing to change.

// Makes sure "allowedOrigins" holds the gallery's current and former origins, and points a missing,
// empty, former or retired "galleryURL" at the current gallery.
void repairGalleryDomainConfiguration(const CompanionLayout& layout, const WebOrigins& origins);

// Points "cookingDirectory" at the first existing folder named like "Cooking" among "directories" and
// ~/Documents/cooking, unless it already names a folder called "Cooking" (letter case ignored).
void repairLegacyCookingDirectory(const CompanionLayout& layout);

} // namespace kelvane
