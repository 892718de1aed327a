#include "service/property_list_guard.h"

namespace kelvane {

PropertyListCheck checkPropertyList(std::string_view bytes) {
    // libplist takes anything that starts like a binary property list for one.
    if (bytes.starts_with("bplist")) {
        return checkBinaryPropertyList(bytes);
    }
    return checkXmlPropertyList(bytes);
}

} // namespace kelvane
