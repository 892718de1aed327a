// Binary launch agent definitions as the application reads them: parsePropertyList and the typed views.
#include "property_list_views.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Always binary: the header is supplied, the fuzzer varies what follows.
    const QByteArray bytes = QByteArray("bplist00") +
                             QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (const kelvane::PropertyList root = kelvane::parsePropertyList(bytes)) {
        kelvane::fuzzing::readThroughViews(root.get());
    }
    return 0;
}
