#include "platform/child_process.h"
#include "platform/executables.h"
#include "platform/port_owner.h"
#include "platform/port_owner_parsing.h"
#include "support/free_port.h"

#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <unistd.h>

namespace kelvane {

// googletest finds this through argument lookup in kelvane, so a failed comparison of optional
// owners prints the name and process id.
void PrintTo(const PortOwner& owner, std::ostream* out) {
    *out << owner.name.toStdString() << " (" << owner.processId << ")";
}

namespace {

// Captured on Linux 6.x (x86-64) with listeners on 48999 (BF67) at 127.0.0.1 and 127.0.0.2 plus one
// connection to it, on 48996 (BF64) at 0.0.0.0, and in tcp6 on 48995 (BF63) at ::ffff:127.0.0.1, 48994
// (BF62) at :: and 48993 (BF61) at ::1.
const QByteArray procNetTcp =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode       "
    "                                              \n"
    "   0: 00000000:BF64 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 69455 1 "
    "00000000d327c45e 100 0 0 10 0                     \n"
    "   2: 0200007F:BF67 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 69454 1 "
    "00000000992c9c67 100 0 0 10 0                     \n"
    "   4: 0100007F:BF67 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 69453 1 "
    "000000005213d29c 100 0 0 10 0                     \n"
    "   5: 0100007F:9A30 0100007F:BF67 01 00000000:00000000 00:00000000 00000000     0        0 69459 2 "
    "00000000474c7957 20 0 0 10 -1                     \n"
    "   6: 0100007F:BF67 0100007F:9A30 01 00000000:00000000 00:00000000 00000000     0        0 69460 1 "
    "0000000059cafe04 20 0 0 10 -1                     \n";
// The header is split across several string pieces but is one line; unlike the tcp table, its rows
// have no trailing padding.
const QByteArray procNetTcp6 =
    "  sl  local_address                         remote_address                        st tx_queue rx_queue "
    "tr "
    "tm->when retrnsmt   uid  timeout inode\n"
    "   0: 00000000000000000000000000000000:BF62 00000000000000000000000000000000:0000 0A 00000000:00000000 "
    "00:00000000 00000000     0        0 69457 1 00000000956d4c08 100 0 0 10 0\n"
    "   2: 00000000000000000000000001000000:BF61 00000000000000000000000000000000:0000 0A 00000000:00000000 "
    "00:00000000 00000000     0        0 69458 1 00000000a253610c 100 0 0 10 0\n"
    "   4: 0000000000000000FFFF00000100007F:BF63 00000000000000000000000000000000:0000 0A 00000000:00000000 "
    "00:00000000 00000000     0        0 69456 1 000000009286ff12 100 0 0 10 0\n";

// inodes is a list because more than one socket on a table may hold the port; the order is part of
// the expectation.
struct ProcTableCase {
    const char* name;
    QByteArray table;
    quint16 port;
    QList<quint64> inodes;
};

void PrintTo(const ProcTableCase& scenario, std::ostream* out) {
    *out << scenario.name;
}

class ProcNetTcpTest : public ::testing::TestWithParam<ProcTableCase> {};

// Only the parser is tested here; no socket or /proc file is read.
TEST_P(ProcNetTcpTest, FindsTheListenersThatHoldTheLoopbackPort) {
    EXPECT_EQ(loopbackListenerInodes(GetParam().table, GetParam().port), GetParam().inodes);
}

// The byte order of the addresses is this machine's: the captured tables are a little-endian machine's.
INSTANTIATE_TEST_SUITE_P(
    Tables, ProcNetTcpTest,
    ::testing::Values(
        // The listener at 127.0.0.2 and both ends of the connection on the same port are not it.
        ProcTableCase{.name = "LoopbackListener", .table = procNetTcp, .port = 48999, .inodes = {69453}},
        ProcTableCase{.name = "IPv4Wildcard", .table = procNetTcp, .port = 48996, .inodes = {69455}},
        ProcTableCase{.name = "NobodyOnThePort", .table = procNetTcp, .port = 48995, .inodes = {}},
        ProcTableCase{.name = "IPv6Wildcard", .table = procNetTcp6, .port = 48994, .inodes = {69457}},
        ProcTableCase{.name = "IPv4MappedLoopback", .table = procNetTcp6, .port = 48995, .inodes = {69456}},
        ProcTableCase{.name = "IPv6LoopbackOnly", .table = procNetTcp6, .port = 48993, .inodes = {}},
        ProcTableCase{.name = "Empty", .table = QByteArray(), .port = 48999, .inodes = {}},
        ProcTableCase{.name = "NotATable",
                      .table = "socket:[69453] 0A 0100007F:BF67\n\n garbage\n",
                      .port = 48999,
                      .inodes = {}}),
    [](const auto& info) { return std::string(info.param.name); });

// owner defaults to nothing, so cases where no process qualifies leave it out.
struct LsofCase {
    const char* name;
    QByteArray output;
    quint16 port;
    std::optional<PortOwner> owner = std::nullopt;
};

void PrintTo(const LsofCase& scenario, std::ostream* out) {
    *out << scenario.name;
}

class LsofOutputTest : public ::testing::TestWithParam<LsofCase> {};

// PortThatEndsTheSame shows the port after the colon is matched whole: 148999 does not count for
// 48999. WithDescriptorLines shows f lines are skipped and the name comes from the c line.
// LowestProcessIdFirst shows firstOwner picks process 900 over 901 whatever the listing order.
// NoProcessLine shows that c and n lines without a p line give no owner.
TEST_P(LsofOutputTest, NamesTheProcessThatHoldsTheLoopbackPort) {
    EXPECT_EQ(firstOwner(loopbackListenersFromLsof(GetParam().output, GetParam().port)), GetParam().owner);
}

// `lsof -nP -iTCP:<port> -sTCP:LISTEN +c0 -Fpcn` as lsof 4.95 printed it; lsof on macOS writes the same
// fields, adding an "f" line per descriptor and a "g"/"R" line when asked, which the reader skips.
INSTANTIATE_TEST_SUITE_P(
    Outputs, LsofOutputTest,
    ::testing::Values(
        LsofCase{.name = "LoopbackAmongOthers",
                 .output = "p17938\ncnode\nn127.0.0.1:48999\nn127.0.0.2:48999\n",
                 .port = 48999,
                 .owner = PortOwner{.processId = 17938, .name = QStringLiteral("node")}},
        LsofCase{.name = "Wildcard",
                 .output = "p17938\ncnode\nn*:48996\n",
                 .port = 48996,
                 .owner = PortOwner{.processId = 17938, .name = QStringLiteral("node")}},
        LsofCase{.name = "IPv6LoopbackOnly", .output = "p17938\ncnode\nn[::1]:48993\n", .port = 48993},
        LsofCase{.name = "OtherAddressOnly", .output = "p17938\ncnode\nn127.0.0.2:48999\n", .port = 48999},
        LsofCase{
            .name = "PortThatEndsTheSame", .output = "p17938\ncnode\nn127.0.0.1:148999\n", .port = 48999},
        LsofCase{.name = "WithDescriptorLines",
                 .output = "p812\ncPython\nf4\nn*:8000\np901\ncnginx: worker\nf6\nn127.0.0.1:8000\n",
                 .port = 8000,
                 .owner = PortOwner{.processId = 812, .name = QStringLiteral("Python")}},
        LsofCase{.name = "LowestProcessIdFirst",
                 .output = "p901\ncnginx\nn*:8080\np900\ncnginx\nn*:8080\n",
                 .port = 8080,
                 .owner = PortOwner{.processId = 900, .name = QStringLiteral("nginx")}},
        LsofCase{.name = "NothingFound", .output = "", .port = 8080},
        LsofCase{.name = "NoProcessLine", .output = "cnode\nn*:8080\n", .port = 8080}),
    [](const auto& info) { return std::string(info.param.name); });

// What the system calls this test program: its file name, or on a Mac the first 16 characters of it.
bool isThisProgramsName(const QString& name) {
#ifdef __APPLE__
    // Accepts any leading part of the program's name at least 15 characters long, not just exactly
    // 16.
    return name.size() >= 15 && QStringLiteral("kelvane_platform_tests").startsWith(name);
#else
    // Elsewhere the reported name must be the whole file name.
    return name == QStringLiteral("kelvane_platform_tests");
#endif
}

// Port 0 lets the system pick a free port; the lookup must then name this very process, compared
// with getpid.
TEST(PortOwnerLookupTest, NamesThisProcessForItsOwnListeningSocket) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    const std::optional<PortOwner> owner = findLoopbackPortOwner(server.serverPort());
    ASSERT_TRUE(owner.has_value());
    EXPECT_EQ(owner->processId, qint64(::getpid()));
    EXPECT_TRUE(isThisProgramsName(owner->name)) << owner->name.toStdString();
}

// freeLoopbackPort gives a port nothing listens on at that moment, so no owner may be found.
TEST(PortOwnerLookupTest, FindsNobodyOnAFreePort) {
    EXPECT_EQ(findLoopbackPortOwner(testing::freeLoopbackPort()), std::nullopt);
}

struct ListenerCase {
    const char* name;
    const char* address;
    bool blocksLoopback;
};

void PrintTo(const ListenerCase& scenario, std::ostream* out) {
    *out << scenario.name;
}

class PortOwnerChildTest : public ::testing::TestWithParam<ListenerCase> {};

// Another program, a Node.js server, listening at the row's address on a port the system picks.
TEST_P(PortOwnerChildTest, NamesTheChildThatListens) {
    // The bundled node prints the port it was given, or "unavailable" if it cannot listen at the
    // address, and stays alive until its standard input ends.
    QProcess child;
    child.start(
        QStringLiteral(KELVANE_RESOURCES_DIR "/runtime/bin/node"),
        {QStringLiteral("-e"), QStringLiteral("const s = require('net').createServer();"
                                              "s.on('error', () => { console.log('unavailable'); });"
                                              "s.listen(0, '%1', () => console.log(s.address().port));"
                                              "process.stdin.on('end', () => process.exit(0)).resume();")
                                   .arg(QLatin1String(GetParam().address))});
    ASSERT_TRUE(child.waitForStarted());
    const qint64 childId = child.processId();
    QByteArray line;
    // The line may arrive in pieces, so reading continues until a newline appears, waiting at most
    // 30 seconds each time.
    while (!line.contains('\n') && child.waitForReadyRead(30000)) {
        line += child.readAllStandardOutput();
    }
    // Machines that cannot listen at this address, such as one without IPv6, skip the case after
    // the child is stopped.
    if (line.trimmed() == "unavailable") {
        child.kill();
        child.waitForFinished();
        GTEST_SKIP() << "this machine cannot listen at " << GetParam().address;
    }
    const quint16 port = quint16(line.trimmed().toUInt());
    ASSERT_NE(port, 0) << line.constData();

    // Looked up while the child still holds the port, because its standard input is still open.
    const std::optional<PortOwner> owner = findLoopbackPortOwner(port);
    // The Mac's way, through lsof, where this machine has it: the same command line, the same reader.
    const std::optional<QString> lsof =
        firstExecutable({QStringLiteral("/usr/sbin/lsof"), QStringLiteral("/usr/bin/lsof")});
    std::optional<PortOwner> ownerByLsof;
    if (lsof) {
        // lsofListenerArguments gives the same command line the lookup itself uses, so this checks
        // the reader against live lsof output.
        const ProcessResult listed = runChildProcess(
            *lsof, lsofListenerArguments(port),
            TimeLimit{.duration = std::chrono::seconds(60), .expiredMessage = QStringLiteral("lsof hung.")});
        ownerByLsof = firstOwner(loopbackListenersFromLsof(listed.output, port));
    }
    // Ending node's standard input fires its 'end' handler, which exits with 0; waiting means no
    // child outlives the test.
    child.closeWriteChannel();
    child.waitForFinished();

    // Listeners that hold loopback must be named "node" with the child's process id; the ::1-only
    // listener must give no owner.
    const std::optional<PortOwner> expected =
        GetParam().blocksLoopback
            ? std::optional(PortOwner{.processId = childId, .name = QStringLiteral("node")})
            : std::nullopt;
    EXPECT_EQ(owner, expected);
    if (lsof) {
        EXPECT_EQ(ownerByLsof, expected) << "through " << lsof->toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Addresses, PortOwnerChildTest,
                         ::testing::Values(ListenerCase{"Loopback", "127.0.0.1", true},
                                           ListenerCase{"IPv4Wildcard", "0.0.0.0", true},
                                           ListenerCase{"IPv6Wildcard", "::", true},
                                           ListenerCase{"IPv4MappedLoopback", "::ffff:127.0.0.1", true},
                                           ListenerCase{"IPv6LoopbackOnly", "::1", false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace kelvane
