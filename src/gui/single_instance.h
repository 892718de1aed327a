#pragma once

#include "posix/file_descriptor.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <sys/types.h>

class QFileSystemWatcher;
class QLocalSocket;
class QSocketNotifier;

namespace kelvane {

// Keeps the application to one process per user, so that there is only ever one window and one
// controller. The first process takes the instance lock for as long as it lives and listens on a local
// socket in a folder only its user may enter; a later launch hands its links to that process (none at all
// means "show yourself") and leaves.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Claim {
        first,     // this process listens now; it is the running instance
        forwarded, // the running instance took the links; this process should end
        failed,    // neither; error() says why
    };

    // How long a claim waits for its parts; a running instance that does not answer in time is failed.
    struct TimeLimits {
        // For a running instance that holds the lock but does not listen (yet, or again).
        std::chrono::milliseconds reach{5000};
        std::chrono::milliseconds connect{2000};
        std::chrono::milliseconds answer{5000};
        // A peer that connects and then says nothing is dropped after this.
        std::chrono::milliseconds message{5000};
    };

    // Forwarded links waiting to be handed on at most; a launch whose links do not fit is refused.
    static constexpr qsizetype largestQueue = 64;
    // Launches talked to at once at most; more wait in the socket's backlog, so that no number of
    // connections can take all of this process's descriptors.
    static constexpr int mostPeers = 32;

    // "kelvane" in the user's runtime folder ($XDG_RUNTIME_DIR when it is absolute), otherwise
    // "kelvane-<uid>" in the temporary folder.
    static QString defaultFolder();

    explicit SingleInstance(QString folder, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Becomes the running instance, or hands `links` to the one already running. A socket left behind by a
    // crashed instance is removed. Handles events while it waits for the running instance's answer.
    Claim claim(const QStringList& links);

    const QString& error() const { return error_; }
    QString socketPath() const;
    void setTimeLimits(const TimeLimits& limits) { limits_ = limits; }
    bool isListening() const { return listener_.valid(); }

signals:
    // Another launch of the same user asked this instance to show itself and open `links`, which are
    // passed on as they were given, unchecked. Requests are handed on in the order they came, one link at
    // a time, each in a turn of the event loop of its own: the launches that sent them have their answer
    // already, and others are answered in between.
    void activationRequested(const QStringList& links);

private:
    Claim fail(QString error);
    Claim forward(QLocalSocket& socket, const QStringList& links);
    Claim becomeFirst();
    // 1 when this process holds the instance lock now, 0 when another does, -1 on an error (errno).
    int takeInstanceLock();
    int startListening();
    void stopListening();
    void listenAgain();
    void socketFileChanged();
    void acceptConnections();
    void dropOneConnection();
    void adoptPeer(int descriptor);
    void peerGone();
    void readMessage(QLocalSocket* peer);
    bool enqueue(const QStringList& links);
    void handOnNext();

    QString folder_;
    QString error_;
    TimeLimits limits_;
    // Declared first, so it is the last thing to go: the socket file is removed while it is still held.
    FileDescriptor instanceLock_;
    FileDescriptor listener_;
    // Kept open so that with every other descriptor taken, a pending connection can still be taken and
    // dropped rather than wake the listener for ever.
    FileDescriptor reserve_;
    QSocketNotifier* notifier_ = nullptr;
    QFileSystemWatcher* socketWatch_ = nullptr;
    dev_t socketDevice_ = 0;
    ino_t socketInode_ = 0;
    int peers_ = 0;
    QList<QStringList> queue_;
    bool handOnPending_ = false;
};

} // namespace kelvane
