// Tailscale's status document, decoded from any bytes. A document the decoder takes must be JSON by an
// independent parser's rules, and reading it in place or from a copy must give the same records.

#include "tailscale/tailscale_status_document.h"

#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto copied = kelvane::decodeStatusDocument(text);

    QByteArray padded = text;
    kelvane::reserveParserPadding(padded);
    if (kelvane::decodeStatusDocument(padded) != copied) {
        std::abort();
    }
    if (copied && !nlohmann::json::accept(text.cbegin(), text.cend())) {
        std::abort();
    }
    return 0;
}
