#include "gui/single_instance.h"

#include "gui/peer_user.h"
#include "gui/single_instance_message.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileSystemWatcher>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QTimer>
#include <QtEndian>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace kelvane {

namespace {

using namespace std::chrono_literals;

// The running instance answers one byte once it has taken a launch's links, another when it has no room
// for them.
constexpr char acceptedAnswer = 'K';
constexpr char busyAnswer = 'B';

// How often a launch looks again for an instance that holds the lock but does not listen, and how long a
// running instance waits before it tries again to listen after a failure.
constexpr std::chrono::milliseconds lookAgainPause = 50ms;
constexpr std::chrono::milliseconds listenAgainPause = 1s;

// Anyone who could write into the folder could put their own socket in our place.
bool preparePrivateFolder(const QString& folder) {
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) {
        return false;
    }
    return (info.st_mode & 07777) == 0700 || ::chmod(path.constData(), 0700) == 0;
}

bool setDescriptorFlags(int descriptor) {
    const int flags = ::fcntl(descriptor, F_GETFL);
    return flags >= 0 && ::fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) == 0 &&
           ::fcntl(descriptor, F_SETFD, FD_CLOEXEC) == 0;
}

// A listening Unix socket bound at `path`, or an invalid descriptor with errno set.
FileDescriptor listenAt(const QByteArray& path) {
    sockaddr_un address{};
    if (std::size_t(path.size()) >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return FileDescriptor();
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM, 0));
    if (!socket.valid() || !setDescriptorFlags(socket.get()) ||
        ::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(path.constData(), 0600) != 0 || ::listen(socket.get(), SOMAXCONN) != 0) {
        const int error = errno;
        socket.reset();
        errno = error;
        return FileDescriptor();
    }
    return socket;
}

// Handles events until `done` holds, looking again after each of the socket's signals; false when
// `limit` passed first.
bool waitOn(QLocalSocket& socket, const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const QDeadlineTimer deadline(limit);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QLocalSocket::connected, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QLocalSocket::errorOccurred, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QLocalSocket::readyRead, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QLocalSocket::bytesWritten, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QLocalSocket::disconnected, &loop, &QEventLoop::quit);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        timer.start(std::chrono::milliseconds(deadline.remainingTime()));
        loop.exec();
    }
    return true;
}

void pauseHandlingEvents(std::chrono::milliseconds pause) {
    QEventLoop loop;
    QTimer::singleShot(pause, &loop, &QEventLoop::quit);
    loop.exec();
}

QString systemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

QString SingleInstance::defaultFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime)) {
        return QDir::cleanPath(runtime) + QStringLiteral("/kelvane");
    }
    return QDir::tempPath() + QStringLiteral("/kelvane-") + QString::number(::getuid());
}

SingleInstance::SingleInstance(QString folder, QObject* parent)
    : QObject(parent), folder_(std::move(folder)) {}

SingleInstance::~SingleInstance() {
    // The peers go with this object, after its members: they must not report back to it.
    for (QLocalSocket* peer : findChildren<QLocalSocket*>(Qt::FindDirectChildrenOnly)) {
        peer->disconnect(this);
    }
    stopListening();
}

QString SingleInstance::socketPath() const {
    return folder_ + QStringLiteral("/instance.socket");
}

SingleInstance::Claim SingleInstance::claim(const QStringList& links) {
    if (!preparePrivateFolder(folder_)) {
        return fail(tr("%1 is not a private folder of this user.").arg(folder_));
    }
    const QDeadlineTimer deadline(limits_.reach);
    for (;;) {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        waitOn(
            socket, [&socket] { return socket.state() != QLocalSocket::ConnectingState; }, limits_.connect);
        if (socket.state() == QLocalSocket::ConnectedState) {
            return forward(socket, links);
        }
        const QLocalSocket::LocalSocketError error = socket.error();
        if (error != QLocalSocket::ServerNotFoundError && error != QLocalSocket::ConnectionRefusedError) {
            return fail(tr("The running Kelvane could not be reached: %1").arg(socket.errorString()));
        }
        // Nobody listens. Only the holder of the lock may: without one, whatever socket file is there was
        // left by an instance that ended without removing it.
        const int locked = takeInstanceLock();
        if (locked < 0) {
            return fail(tr("Kelvane could not take its instance lock: %1").arg(systemReason(errno)));
        }
        if (locked > 0) {
            return becomeFirst();
        }
        // An instance runs but does not listen: it is starting, or listening again. Never a second one.
        if (deadline.hasExpired()) {
            return fail(tr("The running Kelvane could not be reached: %1").arg(socket.errorString()));
        }
        pauseHandlingEvents(lookAgainPause);
    }
}

SingleInstance::Claim SingleInstance::fail(QString error) {
    error_ = std::move(error);
    return Claim::failed;
}

SingleInstance::Claim SingleInstance::forward(QLocalSocket& socket, const QStringList& links) {
    socket.write(encodeInstanceMessage(links));
    const bool answered = waitOn(
        socket,
        [&socket] { return socket.bytesAvailable() > 0 || socket.state() == QLocalSocket::UnconnectedState; },
        limits_.answer);
    if (!answered) {
        return fail(tr("The running Kelvane did not answer."));
    }
    char answer = 0;
    if (!socket.getChar(&answer)) {
        return fail(tr("The running Kelvane refused the request."));
    }
    if (answer == busyAnswer) {
        return fail(tr("The running Kelvane has too many links waiting to open. Try again in a moment."));
    }
    if (answer != acceptedAnswer) {
        return fail(tr("The running Kelvane refused the request."));
    }
    return Claim::forwarded;
}

int SingleInstance::takeInstanceLock() {
    if (instanceLock_.valid()) {
        return 1;
    }
    const QByteArray path = QFile::encodeName(folder_ + QStringLiteral("/instance.lock"));
    FileDescriptor lock(::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock.valid()) {
        return -1;
    }
    // flock(2): released by the kernel when the process ends, however it ends.
    int result = 0;
    while ((result = ::flock(lock.get(), LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (result != 0) {
        return errno == EWOULDBLOCK ? 0 : -1;
    }
    instanceLock_ = std::move(lock);
    return 1;
}

SingleInstance::Claim SingleInstance::becomeFirst() {
    if (const int error = startListening()) {
        return fail(tr("Kelvane could not listen for other launches: %1").arg(systemReason(error)));
    }
    return Claim::first;
}

// 0 once listening, or the error that prevented it.
int SingleInstance::startListening() {
    stopListening();
    const QByteArray path = QFile::encodeName(socketPath());
    // This process holds the lock: anything at the path is a leftover.
    ::unlink(path.constData());
    FileDescriptor listener = listenAt(path);
    struct stat info {};
    if (!listener.valid() || ::stat(path.constData(), &info) != 0) {
        return errno;
    }
    listener_ = std::move(listener);
    socketDevice_ = info.st_dev;
    socketInode_ = info.st_ino;
    if (!reserve_.valid()) {
        reserve_.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    }
    notifier_ = new QSocketNotifier(listener_.get(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &SingleInstance::acceptConnections);
    notifier_->setEnabled(peers_ < mostPeers);
    // Removed or replaced by anyone, for any reason, the socket no longer reaches this process.
    if (socketWatch_ == nullptr) {
        socketWatch_ = new QFileSystemWatcher(this);
        connect(socketWatch_, &QFileSystemWatcher::fileChanged, this, &SingleInstance::socketFileChanged);
    }
    socketWatch_->addPath(socketPath());
    return 0;
}

void SingleInstance::stopListening() {
    if (!listener_.valid()) {
        return;
    }
    // Possibly called from the notifier's own signal: it goes once that has returned.
    notifier_->setEnabled(false);
    notifier_->deleteLater();
    notifier_ = nullptr;
    listener_.reset();
    if (socketWatch_ != nullptr) {
        socketWatch_->removePath(socketPath());
    }
    // Only our own socket: never one that replaced it.
    const QByteArray path = QFile::encodeName(socketPath());
    struct stat info {};
    if (::lstat(path.constData(), &info) == 0 && info.st_dev == socketDevice_ &&
        info.st_ino == socketInode_) {
        ::unlink(path.constData());
    }
}

void SingleInstance::listenAgain() {
    if (startListening() != 0) {
        QTimer::singleShot(listenAgainPause, this, &SingleInstance::listenAgain);
    }
}

void SingleInstance::socketFileChanged() {
    if (!listener_.valid()) {
        return;
    }
    struct stat info {};
    const QByteArray path = QFile::encodeName(socketPath());
    if (::lstat(path.constData(), &info) != 0 || info.st_dev != socketDevice_ ||
        info.st_ino != socketInode_) {
        listenAgain();
    }
}

void SingleInstance::acceptConnections() {
    while (peers_ < mostPeers) {
        const int descriptor = ::accept(listener_.get(), nullptr, nullptr);
        if (descriptor >= 0) {
            adoptPeer(descriptor);
            continue;
        }
        switch (errno) {
        case EINTR:
        case ECONNABORTED:
            continue;
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
            return;
        case EMFILE:
        case ENFILE:
        case ENOBUFS:
        case ENOMEM:
            dropOneConnection();
            return;
        default:
            // The listening socket itself is broken.
            listenAgain();
            return;
        }
    }
    notifier_->setEnabled(false);
}

// Out of descriptors: the connection waiting would wake the listener again and again. The reserve makes
// room to take it and close it; its launch hears nothing and says so.
void SingleInstance::dropOneConnection() {
    if (!reserve_.valid()) {
        notifier_->setEnabled(false);
        QTimer::singleShot(listenAgainPause, this, [this] {
            if (notifier_ != nullptr) {
                notifier_->setEnabled(peers_ < mostPeers);
            }
        });
        return;
    }
    reserve_.reset();
    FileDescriptor(::accept(listener_.get(), nullptr, nullptr)).reset();
    reserve_.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
}

void SingleInstance::adoptPeer(int descriptor) {
    if (!setDescriptorFlags(descriptor) || !peerIsUser(descriptor, ::getuid())) {
        ::close(descriptor);
        return;
    }
    auto* peer = new QLocalSocket(this);
    if (!peer->setSocketDescriptor(descriptor)) {
        ::close(descriptor);
        delete peer;
        return;
    }
    ++peers_;
    connect(peer, &QObject::destroyed, this, &SingleInstance::peerGone);
    connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
    QTimer::singleShot(limits_.message, peer, [peer] {
        peer->abort();
        peer->deleteLater();
    });
    connect(peer, &QLocalSocket::readyRead, this, [this, peer] { readMessage(peer); });
    if (peer->bytesAvailable() > 0) {
        readMessage(peer);
    }
}

void SingleInstance::peerGone() {
    --peers_;
    if (notifier_ != nullptr && peers_ < mostPeers) {
        notifier_->setEnabled(true);
    }
}

void SingleInstance::readMessage(QLocalSocket* peer) {
    if (peer->bytesAvailable() < instanceMessageLengthSize) {
        return;
    }
    const quint32 length = qFromBigEndian<quint32>(peer->peek(instanceMessageLengthSize).constData());
    if (length > largestInstanceMessageBody) {
        peer->abort();
        return;
    }
    if (peer->bytesAvailable() < instanceMessageLengthSize + qint64(length)) {
        return;
    }
    peer->skip(instanceMessageLengthSize);
    const std::optional<QStringList> links = decodeInstanceMessageBody(peer->read(length));
    if (!links) {
        peer->abort();
        return;
    }
    disconnect(peer, &QLocalSocket::readyRead, this, nullptr);
    peer->putChar(enqueue(*links) ? acceptedAnswer : busyAnswer);
    peer->flush();
    peer->disconnectFromServer();
}

bool SingleInstance::enqueue(const QStringList& links) {
    if (queue_.size() + std::max<qsizetype>(links.size(), 1) > largestQueue) {
        return false;
    }
    if (links.isEmpty()) {
        queue_.append(QStringList());
    }
    for (const QString& link : links) {
        queue_.append(QStringList{link});
    }
    if (!handOnPending_) {
        handOnPending_ = true;
        QTimer::singleShot(0, this, &SingleInstance::handOnNext);
    }
    return true;
}

void SingleInstance::handOnNext() {
    handOnPending_ = false;
    if (queue_.isEmpty()) {
        return;
    }
    const QStringList request = queue_.takeFirst();
    emit activationRequested(request);
    if (!queue_.isEmpty() && !handOnPending_) {
        handOnPending_ = true;
        QTimer::singleShot(0, this, &SingleInstance::handOnNext);
    }
}

} // namespace kelvane
