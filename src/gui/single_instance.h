#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>

class QLocalServer;
class QLocalSocket;

namespace kelvane {

// Keeps the application to one process per user, so that there is only ever one window and one
// controller. The first process listens on a local socket in a folder only its user may enter; a later
// launch hands its links to that process (none at all means "show yourself") and leaves.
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
        std::chrono::milliseconds lock{5000};
        std::chrono::milliseconds connect{2000};
        std::chrono::milliseconds answer{5000};
        // A peer that connects and then says nothing is dropped after this.
        std::chrono::milliseconds message{5000};
    };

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

signals:
    // Another launch of the same user asked this instance to show itself and open `links`, which are
    // passed on as they were given, unchecked.
    void activationRequested(const QStringList& links);

private:
    Claim fail(QString error);
    Claim forward(QLocalSocket& socket, const QStringList& links);
    Claim listen();
    void acceptConnections();
    void readMessage(QLocalSocket* peer);

    QString folder_;
    QString error_;
    TimeLimits limits_;
    QLocalServer* server_ = nullptr;
};

} // namespace kelvane
