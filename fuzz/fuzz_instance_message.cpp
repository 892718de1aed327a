// The body of a message another launch sends the running instance, from any bytes. A body that decodes
// must be exactly what encoding its links gives back: nothing read past its end, nothing skipped.

#include "gui/single_instance_message.h"

#include <QByteArray>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView body(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<QStringList> links = kelvane::decodeInstanceMessageBody(body);
    if (!links) {
        return 0;
    }
    if (kelvane::encodeInstanceMessage(*links).mid(kelvane::instanceMessageLengthSize) != body) {
        std::abort();
    }
    return 0;
}
