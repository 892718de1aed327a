#include "gui/font_catalogue_warm_up.h"

#include <fontconfig/fontconfig.h>

namespace kelvane {

// fontconfig builds its configuration once and publishes it atomically: should Qt ask before this thread
// is done, it builds one of its own and the later of the two is dropped, so nothing waits on the other.
FontCatalogueWarmUp::FontCatalogueWarmUp() : reader_([] { FcInit(); }) {}

FontCatalogueWarmUp::~FontCatalogueWarmUp() {
    reader_.join();
}

} // namespace kelvane
