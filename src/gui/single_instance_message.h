#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QStringList>
#include <optional>

namespace kelvane {

// What a later launch sends the running instance: the body's length (4 bytes, big-endian) and the body,
// the links as QDataStream writes a string list (Qt 6.4 format): their count (4 bytes), then for each
// link its length in bytes (4 bytes, 0xffffffff for a null string) and its UTF-16 code units, all
// big-endian. The socket is open to every process of the user, so the body is read as hostile input.
constexpr qsizetype instanceMessageLengthSize = 4;
constexpr quint32 largestInstanceMessageBody = 256 * 1024;

QByteArray encodeInstanceMessage(const QStringList& links);

// The links in `body` (the bytes after the length), or nothing unless `body` is exactly one string list
// of at most largestInstanceMessageBody bytes: no count or length may promise more than the bytes there.
std::optional<QStringList> decodeInstanceMessageBody(QByteArrayView body);

} // namespace kelvane
