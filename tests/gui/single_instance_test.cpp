/*
 * Exercises SingleInstance, where the first launch claims a folder and listens on a local socket
 * inside it, and later launches forward their links to it. The fixture runs a first instance and
 * records every activationRequested list; tests then make further claims or raw socket connections
 * and check both the claim results and the lists handed on. Other cases leave behind a stale or
 * hung socket, hold the lock file, run out of descriptors, remove the socket, or prepare the
 * folder in unusual ways. Parameterized cases feed malformed messages to the server and to
 * decodeInstanceMessageBody, and a burst test checks the one-byte answers. peerUserId and
 * peerIsUser are checked with a socket pair and with a pipe.
 */
#include "gui/peer_user.h"
#include "gui/single_instance.h"
#include "gui/single_instance_message.h"
#include "support/event_wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace kelvane {
namespace {

using Claim = SingleInstance::Claim;

// A Unix socket bound at `path`; it listens only when asked, and never accepts.
class RawSocket {
public:
    // The zeroed address keeps sun_path terminated after the copy as long as the path is shorter
    // than sun_path.
    RawSocket(const QString& path, bool listening) : descriptor_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray encoded = QFile::encodeName(path);
        std::memcpy(address.sun_path, encoded.constData(), static_cast<std::size_t>(encoded.size()));
        // True only if bind succeeds and, when listening was asked for, listen succeeds too;
        // listening without ever accepting lets connections complete with nobody reading them.
        bound_ = ::bind(descriptor_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                 (!listening || ::listen(descriptor_, 4) == 0);
    }
    // Closing leaves the socket file in place at its path, which is how the tests leave behind a
    // crashed or hung instance's socket.
    ~RawSocket() { ::close(descriptor_); }
    RawSocket(const RawSocket&) = delete;
    RawSocket& operator=(const RawSocket&) = delete;

    bool bound() const { return bound_; }

private:
    int descriptor_;
    bool bound_ = false;
};

class SingleInstanceTest : public ::testing::Test {
protected:
    // Records what the running instance is asked for.
    std::unique_ptr<SingleInstance> runningInstance() {
        auto instance = std::make_unique<SingleInstance>(folder);
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value; the instance's error is printed when the claim is not first.
        EXPECT_EQ(instance->claim({}), Claim::first) << instance->error().toStdString();
        // Each activation is appended as its own list, so tests can compare both the lists and the
        // order they arrived in.
        QObject::connect(instance.get(), &SingleInstance::activationRequested,
                         [this](const QStringList& links) { requests.append(links); });
        return instance;
    }

    // The requests handed on, once there are `count` of them (or what there is after a generous wait).
    QList<QStringList> requestsOnceThere(qsizetype count) {
        // The wait's result is ignored; the caller's comparison reports any shortfall.
        testing::waitUntil([this, count] { return requests.size() >= count; }, std::chrono::seconds(10));
        return requests;
    }

    QTemporaryDir runtime;
    // A path below the temporary directory that does not exist yet, so the instance creates it
    // unless a test prepares it first.
    QString folder = runtime.path() + QStringLiteral("/kelvane");
    QList<QStringList> requests;
};

TEST_F(SingleInstanceTest, SecondLaunchHandsItsLinksOrAShowRequestToTheFirst) {
    const auto first = runningInstance();

    // The two arguments arrive as two separate lists, one per activation.
    SingleInstance second(folder);
    EXPECT_EQ(second.claim({QStringLiteral("kelvane://gallery/x"), QStringLiteral("--anything")}),
              Claim::forwarded);
    SingleInstance third(folder);
    // A launch with no links still forwards, and arrives as an empty list that asks only for the
    // window to be shown.
    EXPECT_EQ(third.claim({}), Claim::forwarded);

    // One link at a time, in the order they came.
    EXPECT_EQ(
        requestsOnceThere(3),
        QList<QStringList>({{QStringLiteral("kelvane://gallery/x")}, {QStringLiteral("--anything")}, {}}));
}

TEST_F(SingleInstanceTest, SocketOfACrashedInstanceIsReplaced) {
    // Made by hand because no instance has claimed the folder yet, so the stray socket can be
    // bound inside it.
    ASSERT_TRUE(QDir().mkpath(folder));
    {
        // A temporary SingleInstance is used only for its socketPath; the raw socket binds there
        // without listening and is closed at the end of the block.
        const RawSocket crashed(SingleInstance(folder).socketPath(), false);
        ASSERT_TRUE(crashed.bound());
    }
    // The socket file outlives the closed socket, which is the state a crashed instance leaves.
    ASSERT_TRUE(QFile::exists(SingleInstance(folder).socketPath()));

    // Claiming first here shows the stale file was taken over rather than treated as a running
    // instance.
    const auto first = runningInstance();
    SingleInstance second(folder);
    EXPECT_EQ(second.claim({QStringLiteral("kelvane://after-crash")}), Claim::forwarded);
    EXPECT_EQ(requestsOnceThere(1), QList<QStringList>({{QStringLiteral("kelvane://after-crash")}}));
}

TEST_F(SingleInstanceTest, InstanceThatEndedLeavesTheWayFree) {
    // The instance is destroyed at once; nothing it leaves behind may stop the next claim from
    // being first.
    runningInstance().reset();
    SingleInstance next(folder);
    EXPECT_EQ(next.claim({}), Claim::first);
}

TEST_F(SingleInstanceTest, RunningInstanceThatNeverAnswersFailsTheClaimInTime) {
    ASSERT_TRUE(QDir().mkpath(folder));
    // Bound and listening but never accepting, so a launch can connect yet never gets an answer.
    const RawSocket hung(SingleInstance(folder).socketPath(), true);
    ASSERT_TRUE(hung.bound());

    SingleInstance second(folder);
    SingleInstance::TimeLimits limits;
    // Only the answer limit is shortened, to keep the test quick; the other limits keep their
    // defaults.
    limits.answer = std::chrono::milliseconds(300);
    second.setTimeLimits(limits);
    EXPECT_EQ(second.claim({QStringLiteral("kelvane://gallery/x")}), Claim::failed);
    EXPECT_EQ(second.error(), QStringLiteral("The running Kelvane did not answer."));
}

struct MalformedCase {
    const char* name;
    QByteArray message;
};

class MalformedMessage : public SingleInstanceTest, public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(MalformedMessage, IsDroppedAndTheInstanceKeepsServing) {
    const auto first = runningInstance();
    QLocalSocket peer;
    // Connects straight to the running instance's socket without going through claim, so any bytes
    // at all can be sent.
    peer.connectToServer(first->socketPath());
    ASSERT_TRUE(peer.waitForConnected(2000));
    bool closed = false;
    // Recorded through the signal, because the instance is expected to drop the connection when
    // the message is bad.
    QObject::connect(&peer, &QLocalSocket::disconnected, [&closed] { closed = true; });
    peer.write(GetParam().message);
    peer.flush();
    EXPECT_TRUE(testing::waitUntil([&closed] { return closed; }, std::chrono::seconds(5)));
    // No answer byte may be sent back for a dropped message.
    EXPECT_EQ(peer.bytesAvailable(), 0);

    // A proper launch afterwards must still be served, showing the bad message did not stop the
    // server.
    SingleInstance second(folder);
    EXPECT_EQ(second.claim({QStringLiteral("kelvane://still-here")}), Claim::forwarded);
    EXPECT_EQ(requestsOnceThere(1), QList<QStringList>({{QStringLiteral("kelvane://still-here")}}));
}

QByteArray bigEndian(quint32 value) {
    // Written in big-endian order; used for both counts and lengths in the bodies below.
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

// A body (after the message's length) that is a list of `count` links of `lengths` bytes each, "x" in
// every code unit; the bytes may promise more than they hold.
QByteArray listBody(quint32 count, QList<quint32> lengths, qsizetype unitsPresent) {
    // Every length is followed by the same number of two-byte units, whatever that length claims:
    // listBody(1, {400}, 2) is 12 bytes, a count, a length of 400, and just 4 bytes of text.
    QByteArray body = bigEndian(count);
    for (const quint32 length : lengths) {
        body += bigEndian(length);
        for (qsizetype unit = 0; unit < unitsPresent; ++unit) {
            // A zero byte followed by 'x' is one UTF-16 code unit in big-endian order.
            body += QByteArray("\0x", 2);
        }
    }
    return body;
}

QByteArray withLength(const QByteArray& body) {
    // Puts the body's byte count in front of it as the message's length field.
    return bigEndian(quint32(body.size())) + body;
}

// LinkOfHalfACodeUnit claims 3 bytes, an odd count that UTF-16 text cannot fill. BytesAfterTheList
// adds one byte after a complete list. JustOverTheSizeCap is an 8-byte count and length followed
// by cap−7 bytes of 'x', making the body one byte larger than largestInstanceMessageBody.
INSTANTIATE_TEST_SUITE_P(
    Messages, MalformedMessage,
    ::testing::Values(
        MalformedCase{.name = "LengthBeyondTheCap", .message = QByteArray("\xff\xff\xff\xff", 4)},
        MalformedCase{.name = "BodyShorterThanACount", .message = QByteArray("\0\0\0\x03xyz", 7)},
        // Four bytes of text read as a count of 1.6 billion links.
        MalformedCase{.name = "CountTheBytesCannotHold",
                      .message = QByteArray("\0\0\0\x04"
                                            "abcd",
                                            8)},
        MalformedCase{.name = "LinkLongerThanTheBytesLeft", .message = withLength(listBody(1, {400}, 2))},
        MalformedCase{.name = "LinkOfHalfACodeUnit", .message = withLength(listBody(1, {3}, 2))},
        MalformedCase{.name = "BytesAfterTheList", .message = withLength(listBody(1, {2}, 1) + "!")},
        MalformedCase{.name = "JustOverTheSizeCap",
                      .message = withLength(listBody(1, {largestInstanceMessageBody - 7}, 0) +
                                            QByteArray(qsizetype(largestInstanceMessageBody - 7), 'x'))}),
    [](const auto& info) { return std::string(info.param.name); });

struct DecodeCase {
    const char* name;
    QByteArray body;
    // nullopt when the body must be refused as a whole.
    std::optional<QStringList> links;
};

class MessageBody : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(MessageBody, DecodesOnlyWhatTheBytesHold) {
    // The whole result is compared, so a refused body must give nullopt, never a partial list.
    EXPECT_EQ(decodeInstanceMessageBody(GetParam().body), GetParam().links);
}

QByteArray encodedBody(const QStringList& links) {
    // Drops the length prefix that encodeInstanceMessage puts first, leaving the body that
    // decodeInstanceMessageBody takes.
    return encodeInstanceMessage(links).mid(instanceMessageLengthSize);
}

// ExactlyAtTheSizeCap is 8 bytes of count and length plus (cap−8)/2 two-byte units, which for an
// even cap comes to the cap itself; OverTheSizeCap is two bytes more. CountOneTooMany promises
// three links but holds two, LinkCutShort promises 6 bytes but holds 4, and OddLength cuts a
// 10-byte body to 9, leaving a link of one byte.
INSTANTIATE_TEST_SUITE_P(
    Bodies, MessageBody,
    ::testing::Values(
        DecodeCase{.name = "NoLinks", .body = encodedBody({}), .links = QStringList()},
        DecodeCase{.name = "TwoLinks",
                   .body = encodedBody({QStringLiteral("kelvane://gallery/x"), QStringLiteral("--anything")}),
                   .links = QStringList{QStringLiteral("kelvane://gallery/x"), QStringLiteral("--anything")}},
        DecodeCase{.name = "EmptyAndWideLinks",
                   .body = encodedBody({QString(""), QStringLiteral("kelvane://Zürich/🙂")}),
                   .links = QStringList{QString(""), QStringLiteral("kelvane://Zürich/🙂")}},
        DecodeCase{
            .name = "ExactlyAtTheSizeCap",
            .body = listBody(1, {largestInstanceMessageBody - 8}, (largestInstanceMessageBody - 8) / 2),
            .links = QStringList{QString((largestInstanceMessageBody - 8) / 2, QLatin1Char('x'))}},
        DecodeCase{.name = "Empty", .body = QByteArray(), .links = std::nullopt},
        DecodeCase{.name = "CountOfTheBytesPresent",
                   .body = QByteArray("\0\0\0\x04"
                                      "abcd"),
                   .links = std::nullopt},
        DecodeCase{.name = "CountOneTooMany", .body = listBody(3, {2, 2}, 1), .links = std::nullopt},
        DecodeCase{.name = "LinkCutShort", .body = listBody(1, {6}, 2), .links = std::nullopt},
        DecodeCase{.name = "OddLength", .body = listBody(1, {1}, 1).chopped(1), .links = std::nullopt},
        DecodeCase{
            .name = "TrailingByte", .body = encodedBody({QStringLiteral("a")}) + '\0', .links = std::nullopt},
        DecodeCase{
            .name = "OverTheSizeCap",
            .body = listBody(1, {largestInstanceMessageBody - 6}, (largestInstanceMessageBody - 6) / 2),
            .links = std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The process runs out of descriptors while a launch is waiting to be taken: the instance must still be
// there for the next launch, never leave the way free for a second instance.
TEST_F(SingleInstanceTest, RunningOutOfDescriptorsKeepsTheInstanceListening) {
    const auto first = runningInstance();
    // This connection waits in the instance's queue; SOCK_CLOEXEC keeps it and its copies out of
    // any process started with exec.
    const int waiting = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(first->socketPath());
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    ASSERT_EQ(::connect(waiting, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit lowered = saved;
    // The soft limit is capped at 4096, so filling the descriptor table takes at most a few
    // thousand dup calls.
    lowered.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 4096);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    std::vector<int> filler;
    // Copies the waiting descriptor until dup fails, leaving the process no free descriptor for
    // the instance to accept the waiting connection with.
    for (int copy; (copy = ::dup(waiting)) >= 0;) {
        filler.push_back(copy);
    }
    // The loop must have stopped for lack of descriptors, not because of some other error.
    ASSERT_EQ(errno, EMFILE);
    // The waiting launch is taken and dropped, or left as it is; either way it ends once taken.
    const bool ended = testing::waitUntil(
        [waiting] {
            char byte = 0;
            // recv returns 0 only once the instance's end is closed; with MSG_DONTWAIT, no data
            // yet gives -1 and the wait goes on.
            return ::recv(waiting, &byte, 1, MSG_DONTWAIT) == 0;
        },
        std::chrono::seconds(10));
    // The descriptors and the limit are restored before `ended` is checked, so a failed wait does
    // not leave the process without descriptors.
    for (const int copy : filler) {
        ::close(copy);
    }
    ::close(waiting);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_TRUE(ended);

    SingleInstance second(folder);
    EXPECT_EQ(second.claim({QStringLiteral("kelvane://after-the-flood")}), Claim::forwarded)
        << second.error().toStdString();
    // The same first instance must still be listening, not replaced by the second one.
    EXPECT_TRUE(first->isListening());
    EXPECT_EQ(requestsOnceThere(1), QList<QStringList>({{QStringLiteral("kelvane://after-the-flood")}}));
}

TEST_F(SingleInstanceTest, SocketRemovedUnderTheInstanceIsListenedOnAgain) {
    const auto first = runningInstance();
    // Removing the file leaves the listening socket open but unreachable by its path.
    ASSERT_TRUE(QFile::remove(first->socketPath()));

    SingleInstance second(folder);
    // Forwarded means the first instance is listening at the path again, rather than the second
    // launch becoming first.
    EXPECT_EQ(second.claim({QStringLiteral("kelvane://after-removal")}), Claim::forwarded)
        << second.error().toStdString();
    EXPECT_EQ(requestsOnceThere(1), QList<QStringList>({{QStringLiteral("kelvane://after-removal")}}));
}

// Another process holds the instance lock but does not listen: a launch fails with a sentence and never
// becomes a second instance.
TEST_F(SingleInstanceTest, LockHeldWithoutASocketIsNeverASecondInstance) {
    ASSERT_TRUE(QDir().mkpath(folder));
    // flock locks belong to the open file, so this exclusive lock conflicts with the instance's
    // own attempt even within this process.
    const int lock = ::open(QFile::encodeName(folder + QStringLiteral("/instance.lock")).constData(),
                            O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);

    SingleInstance second(folder);
    SingleInstance::TimeLimits limits;
    // Only the limit for reaching the running instance is shortened, since no socket will ever be
    // there.
    limits.reach = std::chrono::milliseconds(200);
    second.setTimeLimits(limits);
    EXPECT_EQ(second.claim({}), Claim::failed);
    EXPECT_TRUE(second.error().startsWith(QStringLiteral("The running Kelvane could not be reached: ")))
        << second.error().toStdString();
    // The failed launch must not have started listening itself.
    EXPECT_FALSE(second.isListening());
    ::close(lock);
}

struct BurstCase {
    const char* name;
    int launches;
};

class BurstOfLinks : public SingleInstanceTest, public ::testing::WithParamInterface<BurstCase> {};

// Many launches at once, one link each: every launch hears at once whether its link was taken, the links
// taken are handed on one per turn of the event loop in the order they came, and none beyond the queue's
// room.
TEST_P(BurstOfLinks, IsAnsweredAtOnceAndHandedOnOneByOne) {
    const auto first = runningInstance();
    std::vector<std::unique_ptr<QLocalSocket>> launches;
    for (int index = 0; index < GetParam().launches; ++index) {
        auto& launch = launches.emplace_back(std::make_unique<QLocalSocket>());
        launch->connectToServer(first->socketPath());
        // Each launch writes its one-link message straight away, without waiting for the
        // connection to finish.
        launch->write(encodeInstanceMessage({QStringLiteral("kelvane://link/%1").arg(index)}));
    }
    qsizetype handedOnWhenAllAnswered = -1;
    // A launch counts as answered once it has a byte to read or has been disconnected.
    const auto allAnswered = [&launches] {
        return std::all_of(launches.begin(), launches.end(), [](const auto& launch) {
            return launch->bytesAvailable() > 0 || launch->state() == QLocalSocket::UnconnectedState;
        });
    };
    ASSERT_TRUE(testing::waitUntil(allAnswered, std::chrono::seconds(60)));
    // The number of links already handed on at the moment every launch had its answer.
    handedOnWhenAllAnswered = requests.size();

    QList<QStringList> taken;
    for (int index = 0; index < GetParam().launches; ++index) {
        char answer = 0;
        ASSERT_TRUE(launches[std::size_t(index)]->getChar(&answer)) << "launch " << index << " heard nothing";
        // 'K' marks the link as taken and 'B' as not taken; any other byte fails the test.
        ASSERT_TRUE(answer == 'K' || answer == 'B') << answer;
        if (answer == 'K') {
            taken.append({QStringLiteral("kelvane://link/%1").arg(index)});
        }
    }
    RecordProperty("taken", int(taken.size()));
    RecordProperty("handedOnWhenAllAnswered", int(handedOnWhenAllAnswered));
    EXPECT_LT(handedOnWhenAllAnswered, taken.size()) << "the answers waited for the links to be opened";
    // At least as many links as the queue holds must be taken, or every launch when there are
    // fewer.
    EXPECT_GE(taken.size(), std::min<qsizetype>(GetParam().launches, SingleInstance::largestQueue));
    ASSERT_TRUE(
        testing::waitUntil([&] { return requests.size() >= taken.size(); }, std::chrono::seconds(60)));
    // One more pass lets any activation beyond the taken count be delivered, so an extra one would
    // show in the comparison.
    QCoreApplication::processEvents();
    // Both lists are sorted, so this checks which links were handed on, each exactly once, but not
    // their order.
    std::sort(taken.begin(), taken.end());
    QList<QStringList> handedOn = requests;
    std::sort(handedOn.begin(), handedOn.end());
    EXPECT_EQ(handedOn, taken);
}

INSTANTIATE_TEST_SUITE_P(Launches, BurstOfLinks,
                         ::testing::Values(BurstCase{.name = "Fifty", .launches = 50},
                                           BurstCase{.name = "TwoHundred", .launches = 200}),
                         [](const auto& info) { return std::string(info.param.name); });

struct FolderCase {
    const char* name;
    // Prepares what is found at `folder` before the claim; false skips the case.
    std::function<bool(const QString& folder, const QString& elsewhere)> arrange;
    Claim claim;
};

class InstanceFolder : public SingleInstanceTest, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(InstanceFolder, IsPrivateToTheUserOrRefused) {
    QTemporaryDir elsewhere;
    // A setup that cannot be made skips the case instead of failing it.
    if (!GetParam().arrange(folder, elsewhere.path())) {
        GTEST_SKIP() << "needs to run as root to give a folder away";
    }
    SingleInstance instance(folder);
    EXPECT_EQ(instance.claim({}), GetParam().claim) << instance.error().toStdString();
    if (GetParam().claim == Claim::first) {
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
        // A folder that was missing or open to everyone must end up with owner-only permissions
        // and no other mode bits.
        EXPECT_EQ(info.st_mode & 07777, 0700u);
    } else {
        // A refused folder must be named in the error message.
        EXPECT_TRUE(instance.error().contains(folder));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Folders, InstanceFolder,
    ::testing::Values(FolderCase{.name = "Missing",
                                 .arrange = [](const QString&, const QString&) { return true; },
                                 .claim = Claim::first},
                      FolderCase{.name = "OpenToEveryone",
                                 .arrange =
                                     [](const QString& folder, const QString&) {
                                         // mkdir's mode is narrowed by the umask, so chmod sets
                                         // 0777 outright.
                                         return ::mkdir(QFile::encodeName(folder).constData(), 0777) == 0 &&
                                                ::chmod(QFile::encodeName(folder).constData(), 0777) == 0;
                                     },
                                 .claim = Claim::first},
                      FolderCase{
                          .name = "SymbolicLink",
                          .arrange = [](const QString& folder,
                                        const QString& elsewhere) { return QFile::link(elsewhere, folder); },
                          .claim = Claim::failed},
                      FolderCase{.name = "OtherUsers",
                                 .arrange =
                                     [](const QString& folder, const QString&) {
                                         const QByteArray path = QFile::encodeName(folder);
                                         // Giving the folder to another owner fails unless the
                                         // test runs as root, which turns the case into a skip.
                                         return ::mkdir(path.constData(), 0700) == 0 &&
                                                ::chown(path.constData(), 65534, 65534) == 0;
                                     },
                                 .claim = Claim::failed}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PeerUser, IsTheKernelsRecordOfTheConnectingProcess) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    // Both ends belong to this process, so the peer is the current user.
    EXPECT_EQ(peerUserId(pair[0]), ::getuid());
    EXPECT_TRUE(peerIsUser(pair[0], ::getuid()));
    EXPECT_FALSE(peerIsUser(pair[0], ::getuid() + 1));
    ::close(pair[0]);
    ::close(pair[1]);

    // Not a socket at all: nobody can be vouched for.
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    EXPECT_EQ(peerUserId(pipeEnds[0]), std::nullopt);
    EXPECT_FALSE(peerIsUser(pipeEnds[0], ::getuid()));
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}

} // namespace
} // namespace kelvane
