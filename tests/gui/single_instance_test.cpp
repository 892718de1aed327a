#include "gui/peer_user.h"
#include "gui/single_instance.h"
#include "support/event_wait.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace kelvane {
namespace {

using Claim = SingleInstance::Claim;

// A Unix socket bound at `path`; it listens only when asked, and never accepts.
class RawSocket {
public:
    RawSocket(const QString& path, bool listening) : descriptor_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray encoded = QFile::encodeName(path);
        std::memcpy(address.sun_path, encoded.constData(), static_cast<std::size_t>(encoded.size()));
        bound_ = ::bind(descriptor_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                 (!listening || ::listen(descriptor_, 4) == 0);
    }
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
        EXPECT_EQ(instance->claim({}), Claim::first) << instance->error().toStdString();
        QObject::connect(instance.get(), &SingleInstance::activationRequested,
                         [this](const QStringList& links) { requests.append(links); });
        return instance;
    }

    QTemporaryDir runtime;
    QString folder = runtime.path() + QStringLiteral("/kelvane");
    QList<QStringList> requests;
};

TEST_F(SingleInstanceTest, SecondLaunchHandsItsLinksOrAShowRequestToTheFirst) {
    const auto first = runningInstance();

    SingleInstance second(folder);
    EXPECT_EQ(second.claim({QStringLiteral("kelvane://gallery/x"), QStringLiteral("--anything")}),
              Claim::forwarded);
    SingleInstance third(folder);
    EXPECT_EQ(third.claim({}), Claim::forwarded);

    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0],
              QStringList({QStringLiteral("kelvane://gallery/x"), QStringLiteral("--anything")}));
    EXPECT_EQ(requests[1], QStringList());
}

TEST_F(SingleInstanceTest, SocketOfACrashedInstanceIsReplaced) {
    ASSERT_TRUE(QDir().mkpath(folder));
    {
        const RawSocket crashed(SingleInstance(folder).socketPath(), false);
        ASSERT_TRUE(crashed.bound());
    }
    ASSERT_TRUE(QFile::exists(SingleInstance(folder).socketPath()));

    const auto first = runningInstance();
    SingleInstance second(folder);
    EXPECT_EQ(second.claim({QStringLiteral("kelvane://after-crash")}), Claim::forwarded);
    EXPECT_EQ(requests, QList<QStringList>({{QStringLiteral("kelvane://after-crash")}}));
}

TEST_F(SingleInstanceTest, InstanceThatEndedLeavesTheWayFree) {
    runningInstance().reset();
    SingleInstance next(folder);
    EXPECT_EQ(next.claim({}), Claim::first);
}

TEST_F(SingleInstanceTest, RunningInstanceThatNeverAnswersFailsTheClaimInTime) {
    ASSERT_TRUE(QDir().mkpath(folder));
    const RawSocket hung(SingleInstance(folder).socketPath(), true);
    ASSERT_TRUE(hung.bound());

    SingleInstance second(folder);
    SingleInstance::TimeLimits limits;
    limits.answer = std::chrono::milliseconds(300);
    second.setTimeLimits(limits);
    EXPECT_EQ(second.claim({QStringLiteral("kelvane://gallery/x")}), Claim::failed);
    EXPECT_EQ(second.error(), QStringLiteral("The running Kelvane did not answer."));
}

TEST_F(SingleInstanceTest, MalformedMessagesAreDroppedAndTheInstanceKeepsServing) {
    const auto first = runningInstance();
    for (const QByteArray& garbage : {QByteArray("\xff\xff\xff\xff", 4), QByteArray("\0\0\0\x03xyz", 7)}) {
        QLocalSocket peer;
        peer.connectToServer(first->socketPath());
        ASSERT_TRUE(peer.waitForConnected(2000));
        peer.write(garbage);
        peer.flush();
        bool closed = false;
        QObject::connect(&peer, &QLocalSocket::disconnected, [&closed] { closed = true; });
        EXPECT_TRUE(testing::waitUntil([&closed] { return closed; }, std::chrono::seconds(5)));
        EXPECT_EQ(peer.bytesAvailable(), 0);
    }

    SingleInstance second(folder);
    EXPECT_EQ(second.claim({QStringLiteral("kelvane://still-here")}), Claim::forwarded);
    EXPECT_EQ(requests, QList<QStringList>({{QStringLiteral("kelvane://still-here")}}));
}

struct FolderCase {
    const char* name;
    // Prepares what is found at `folder` before the claim; false skips the case.
    std::function<bool(const QString& folder, const QString& elsewhere)> arrange;
    Claim claim;
};

class InstanceFolder : public SingleInstanceTest, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(InstanceFolder, IsPrivateToTheUserOrRefused) {
    QTemporaryDir elsewhere;
    if (!GetParam().arrange(folder, elsewhere.path())) {
        GTEST_SKIP() << "needs to run as root to give a folder away";
    }
    SingleInstance instance(folder);
    EXPECT_EQ(instance.claim({}), GetParam().claim) << instance.error().toStdString();
    if (GetParam().claim == Claim::first) {
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0700u);
    } else {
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
                                         return ::mkdir(path.constData(), 0700) == 0 &&
                                                ::chown(path.constData(), 65534, 65534) == 0;
                                     },
                                 .claim = Claim::failed}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PeerUser, IsTheKernelsRecordOfTheConnectingProcess) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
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
