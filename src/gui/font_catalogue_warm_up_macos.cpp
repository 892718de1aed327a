/*
 * On macOS nothing is started, so nothing is joined.
 */
#include "gui/font_catalogue_warm_up.h"

namespace kelvane {

FontCatalogueWarmUp::FontCatalogueWarmUp() = default;

FontCatalogueWarmUp::~FontCatalogueWarmUp() = default;

} // namespace kelvane
