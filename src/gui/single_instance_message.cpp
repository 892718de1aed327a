/*
 * Frames a list of links for the single-instance socket and parses it back. Encoding writes
 * QDataStream's list layout behind a big-endian 32-bit length prefix. Decoding rereads that layout
 * by hand through BoundedReader, which checks every length against the bytes left, so a malformed
 * body yields nothing rather than a read past the end or an oversized allocation.
 */
#include "gui/single_instance_message.h"

#include <QDataStream>
#include <QIODevice>
#include <QtEndian>

namespace kelvane {

namespace {

// The length QDataStream writes for a null QString, read back as a null string rather than as an
// error.
constexpr quint32 nullStringLength = 0xffffffff;

// Reads from the front of the bytes given, never past their end.
class BoundedReader {
public:
    explicit BoundedReader(QByteArrayView bytes) : bytes_(bytes) {}

    qsizetype left() const { return bytes_.size(); }

    // Consumes four bytes as a big-endian number; nothing when fewer remain.
    std::optional<quint32> number() {
        if (bytes_.size() < 4) {
            return std::nullopt;
        }
        const quint32 value = qFromBigEndian<quint32>(bytes_.data());
        bytes_ = bytes_.sliced(4);
        return value;
    }

    std::optional<QString> string() {
        const std::optional<quint32> length = number();
        if (!length) {
            return std::nullopt;
        }
        if (*length == nullStringLength) {
            return QString();
        }
        // An odd length cannot hold whole UTF-16 units, and a longer one would run past the end.
        if (*length % 2 != 0 || *length > quint32(bytes_.size())) {
            return std::nullopt;
        }
        // A length of 6, for example, gives three UTF-16 units, each converted from big-endian.
        QString decoded(qsizetype(*length / 2), Qt::Uninitialized);
        qFromBigEndian<char16_t>(bytes_.data(), decoded.size(), decoded.data());
        bytes_ = bytes_.sliced(qsizetype(*length));
        return decoded;
    }

private:
    QByteArrayView bytes_;
};

} // namespace

QByteArray encodeInstanceMessage(const QStringList& links) {
    QByteArray body;
    QDataStream stream(&body, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_6_4);
    stream << links;
    // An empty list, for example, has a 4-byte body holding a zero count, so the prefix holds 4.
    QByteArray message(instanceMessageLengthSize, '\0');
    qToBigEndian(quint32(body.size()), message.data());
    return message + body;
}

std::optional<QStringList> decodeInstanceMessageBody(QByteArrayView body) {
    if (body.size() > qsizetype(largestInstanceMessageBody)) {
        return std::nullopt;
    }
    BoundedReader reader(body);
    const std::optional<quint32> count = reader.number();
    // Every link takes at least its 4-byte length, so a count the bytes cannot hold is a lie; checked
    // before anything is reserved for it.
    if (!count || *count > quint32(reader.left() / 4)) {
        return std::nullopt;
    }
    QStringList links;
    links.reserve(qsizetype(*count));
    for (quint32 index = 0; index < *count; ++index) {
        std::optional<QString> link = reader.string();
        if (!link) {
            return std::nullopt;
        }
        links.append(std::move(*link));
    }
    // Bytes left after the last link make the message invalid, so only an exact encoding is
    // accepted.
    if (reader.left() != 0) {
        return std::nullopt;
    }
    return links;
}

} // namespace kelvane
