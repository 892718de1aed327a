#include "platform/port_owner_parsing.h"

#include <QtEndian>
#include <algorithm>
#include <array>

namespace kelvane {
namespace {

// The state column holds a hex code; rows in any other state are skipped.
constexpr QByteArrayView listenState = "0A";
constexpr quint32 loopbackAddress = 0x7F000001;
constexpr quint32 ipv4MappedPrefix = 0x0000FFFF;

// The kernel prints each 32-bit word of an address as the number it holds in memory, so the words read
// back in this machine's byte order and are then taken as network order.
std::optional<quint32> addressWord(QByteArrayView hex) {
    bool ok = false;
    // Example on a little-endian machine: "0100007F" parses to 0x0100007F, which qFromBigEndian
    // swaps to 0x7F000001, the loopbackAddress. A word that is not hex gives nullopt.
    const quint32 word = hex.toByteArray().toUInt(&ok, 16);
    return ok ? std::optional(qFromBigEndian(word)) : std::nullopt;
}

bool coversLoopback(QByteArrayView hexAddress) {
    // Eight hex digits are an IPv4 row from tcp, and 32 are the four words of a tcp6 row; any
    // other length never matches.
    if (hexAddress.size() == 8) {
        const std::optional<quint32> address = addressWord(hexAddress);
        // Zero is the IPv4 wildcard, 0.0.0.0.
        return address == loopbackAddress || address == 0u;
    }
    if (hexAddress.size() != 32) {
        return false;
    }
    std::array<quint32, 4> words{};
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::optional<quint32> word = addressWord(hexAddress.sliced(qsizetype(i) * 8, 8));
        if (!word) {
            return false;
        }
        words[i] = *word;
    }
    constexpr std::array<quint32, 4> wildcard{0, 0, 0, 0};
    constexpr std::array<quint32, 4> mappedLoopback{0, 0, ipv4MappedPrefix, loopbackAddress};
    return words == wildcard || words == mappedLoopback;
}

bool isLoopbackHostInLsof(QByteArrayView host) {
    return host == "127.0.0.1" || host == "*" || host == "0.0.0.0" || host == "[::]" ||
           host == "[::ffff:127.0.0.1]";
}

} // namespace

QList<quint64> loopbackListenerInodes(const QByteArray& table, quint16 port) {
    // "sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode ..."
    constexpr qsizetype localColumn = 1;
    constexpr qsizetype stateColumn = 3;
    constexpr qsizetype inodeColumn = 9;
    QList<quint64> inodes;
    for (const QByteArray& line : table.split('\n')) {
        // simplified() collapses the padding between columns. The header row fails the state test
        // because its fourth column reads "st".
        const QList<QByteArray> columns = line.simplified().split(' ');
        if (columns.size() <= inodeColumn || columns[stateColumn] != listenState) {
            continue;
        }
        const QByteArray& local = columns[localColumn];
        const qsizetype colon = local.indexOf(':');
        bool portOk = false;
        bool inodeOk = false;
        const uint localPort = local.mid(colon + 1).toUInt(&portOk, 16);
        const quint64 inode = columns[inodeColumn].toULongLong(&inodeOk);
        // colon > 0 rejects a column with no colon, where indexOf gives -1 and mid(0) would read
        // the whole text. Example: "0100007F:1F90" is port 8080 at 127.0.0.1.
        if (colon > 0 && portOk && inodeOk && localPort == port && coversLoopback(local.left(colon))) {
            inodes.append(inode);
        }
    }
    return inodes;
}

QStringList lsofListenerArguments(quint16 port) {
    return {QStringLiteral("-nP"), QStringLiteral("-iTCP:%1").arg(port), QStringLiteral("-sTCP:LISTEN"),
            QStringLiteral("+c0"), QStringLiteral("-Fpcn")};
}

QList<PortOwner> loopbackListenersFromLsof(const QByteArray& fieldOutput, quint16 port) {
    QList<PortOwner> owners;
    std::optional<PortOwner> current;
    bool currentListens = false;
    const auto finish = [&] {
        if (current && currentListens) {
            owners.append(*current);
        }
        current.reset();
        currentListens = false;
    };
    const QByteArray portSuffix = ':' + QByteArray::number(port);
    for (const QByteArray& line : fieldOutput.split('\n')) {
        if (line.isEmpty()) {
            continue;
        }
        const QByteArray value = line.mid(1);
        // A p line settles the previous process and starts a new one. c and n lines belong to the
        // latest valid p, and other field letters are ignored.
        switch (line.front()) {
        case 'p': {
            finish();
            bool ok = false;
            const qint64 processId = value.toLongLong(&ok);
            // An unparsable or non-positive pid leaves no current process, so its c and n lines
            // are dropped.
            if (ok && processId > 0) {
                current = PortOwner{.processId = processId, .name = {}};
            }
            break;
        }
        case 'c':
            if (current) {
                current->name = QString::fromUtf8(value);
            }
            break;
        case 'n':
            if (value.endsWith(portSuffix) &&
                isLoopbackHostInLsof(QByteArrayView(value).chopped(portSuffix.size()))) {
                currentListens = true;
            }
            break;
        default:
            break;
        }
    }
    finish();
    return owners;
}

std::optional<PortOwner> firstOwner(const QList<PortOwner>& owners) {
    if (owners.isEmpty()) {
        return std::nullopt;
    }
    // min_element keeps the earliest of equal ids.
    return *std::min_element(owners.begin(), owners.end(), [](const PortOwner& a, const PortOwner& b) {
        return a.processId < b.processId;
    });
}

} // namespace kelvane
