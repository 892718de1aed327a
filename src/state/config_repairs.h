#pragma once

#include "platform/platform.h"

#include <QString>
#include <nlohmann/json.hpp>

namespace kelvane {

// Repairs of settings that configuration files from older installations get wrong, made on the object read
// for a change (GalleryConfigFile::repair). Each tells whether it changed anything, so an unchanged file is
// not written.

// Makes sure "allowedOrigins" holds the gallery's current and former origins, and points a missing,
// empty, former or retired "galleryURL" at the current gallery.
bool repairGalleryDomainConfiguration(nlohmann::json& config, const WebOrigins& origins);

// Points "cookingDirectory" at the first existing folder named like "Cooking" among "directories" and
// `homeDirectory`/Documents/cooking, unless it already names a folder called "Cooking" (letter case ignored).
bool repairLegacyCookingDirectory(nlohmann::json& config, const QString& homeDirectory);

} // namespace kelvane
