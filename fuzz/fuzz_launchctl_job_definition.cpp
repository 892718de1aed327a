// Job definitions as the launchctl stand-in reads them, XML or binary.
#include "job_definition.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (const std::optional<kelvane::launchctl::JobDefinition> job =
            kelvane::launchctl::parseJobDefinition(bytes)) {
        // What the supervisor decides from it.
        (void)job->startsAtLoad();
        (void)job->restartsAfter(true);
        (void)job->restartsAfter(false);
    }
    return 0;
}
