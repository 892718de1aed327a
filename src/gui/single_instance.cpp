#include "gui/single_instance.h"

#include "gui/peer_user.h"

#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QTimer>
#include <QtEndian>
#include <cerrno>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvane {

namespace {

// A message is a length (4 bytes, big-endian) and the links as a QDataStream string list; the running
// instance answers one byte once it has taken them.
constexpr qsizetype lengthSize = 4;
constexpr quint32 largestMessage = 256 * 1024;
constexpr char acceptedAnswer = 'K';

QByteArray encodeMessage(const QStringList& links) {
    QByteArray payload;
    QDataStream stream(&payload, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_6_4);
    stream << links;
    QByteArray message(lengthSize, '\0');
    qToBigEndian(static_cast<quint32>(payload.size()), message.data());
    return message + payload;
}

std::optional<QStringList> decodeLinks(const QByteArray& payload) {
    QDataStream stream(payload);
    stream.setVersion(QDataStream::Qt_6_4);
    QStringList links;
    stream >> links;
    if (stream.status() != QDataStream::Ok || !stream.atEnd()) {
        return std::nullopt;
    }
    return links;
}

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

SingleInstance::~SingleInstance() = default;

QString SingleInstance::socketPath() const {
    return folder_ + QStringLiteral("/instance.socket");
}

SingleInstance::Claim SingleInstance::claim(const QStringList& links) {
    if (!preparePrivateFolder(folder_)) {
        return fail(tr("%1 is not a private folder of this user.").arg(folder_));
    }
    // Two launches at the same moment must not both find no instance and both start listening.
    QLockFile lock(folder_ + QStringLiteral("/instance.lock"));
    if (!lock.tryLock(static_cast<int>(limits_.lock.count()))) {
        return fail(tr("Another start of Kelvane did not finish in time."));
    }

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
    // Nobody listens: whatever socket file is there was left by an instance that ended without removing it.
    return listen();
}

SingleInstance::Claim SingleInstance::fail(QString error) {
    error_ = std::move(error);
    return Claim::failed;
}

SingleInstance::Claim SingleInstance::forward(QLocalSocket& socket, const QStringList& links) {
    socket.write(encodeMessage(links));
    const bool answered = waitOn(
        socket,
        [&socket] { return socket.bytesAvailable() > 0 || socket.state() == QLocalSocket::UnconnectedState; },
        limits_.answer);
    if (!answered) {
        return fail(tr("The running Kelvane did not answer."));
    }
    char answer = 0;
    if (!socket.getChar(&answer) || answer != acceptedAnswer) {
        return fail(tr("The running Kelvane refused the request."));
    }
    return Claim::forwarded;
}

SingleInstance::Claim SingleInstance::listen() {
    QLocalServer::removeServer(socketPath());
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(socketPath())) {
        const QString reason = server->errorString();
        delete server;
        return fail(tr("Kelvane could not listen for other launches: %1").arg(reason));
    }
    server_ = server;
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    return Claim::first;
}

void SingleInstance::acceptConnections() {
    while (QLocalSocket* peer = server_->nextPendingConnection()) {
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        if (!peerIsUser(static_cast<int>(peer->socketDescriptor()), ::getuid())) {
            peer->abort();
            peer->deleteLater();
            continue;
        }
        QTimer::singleShot(limits_.message, peer, [peer] {
            peer->abort();
            peer->deleteLater();
        });
        connect(peer, &QLocalSocket::readyRead, this, [this, peer] { readMessage(peer); });
        if (peer->bytesAvailable() > 0) {
            readMessage(peer);
        }
    }
}

void SingleInstance::readMessage(QLocalSocket* peer) {
    if (peer->bytesAvailable() < lengthSize) {
        return;
    }
    const quint32 length = qFromBigEndian<quint32>(peer->peek(lengthSize).constData());
    if (length > largestMessage) {
        peer->abort();
        return;
    }
    if (peer->bytesAvailable() < lengthSize + static_cast<qint64>(length)) {
        return;
    }
    peer->skip(lengthSize);
    const std::optional<QStringList> links = decodeLinks(peer->read(length));
    if (!links) {
        peer->abort();
        return;
    }
    disconnect(peer, &QLocalSocket::readyRead, this, nullptr);
    peer->putChar(acceptedAnswer);
    peer->flush();
    peer->disconnectFromServer();
    emit activationRequested(*links);
}

} // namespace kelvane
