// XML launch agent definitions as the application reads them: parsePropertyList and the typed views.
#include "property_list_views.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // Binary input has a target of its own.
    if (bytes.startsWith("bplist")) {
        return -1;
    }
    if (const kelvane::PropertyList root = kelvane::parsePropertyList(bytes)) {
        kelvane::fuzzing::readThroughViews(root.get());
    }
    return 0;
}
