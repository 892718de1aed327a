#pragma once

#include "support/scripted_http_server.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QString>
#include <QTcpServer>
#include <chrono>
#include <utility>

namespace kelvane::testing {

// One scripted answer of the HTTPS server.
struct HttpsAnswer {
    int status = 200;
    QByteArray body = {};
    QList<std::pair<QByteArray, QByteArray>> headers = {};
    std::chrono::milliseconds delay{0}; // how long the server waits before answering

    static HttpsAnswer file(QByteArray body) { return HttpsAnswer{.status = 200, .body = std::move(body)}; }
    // The body is there to show that a client does not keep it.
    static HttpsAnswer redirect(int status, const QString& location) {
        return HttpsAnswer{.status = status, .body = "moved", .headers = {{"Location", location.toUtf8()}}};
    }
    static HttpsAnswer withStatus(int status, QByteArray body = {}) {
        return HttpsAnswer{.status = status, .body = std::move(body)};
    }
};

// A loopback HTTPS/1.1 server for one test, with the certificate of loopbackCertificates(): a client trusts
// it only when it trusts that test authority. Each path gets its own answer (404 when it has none); each
// connection is closed after its answer. Runs on the test's event loop.
class ScriptedHttpsServer : public QTcpServer {
public:
    // Listens on `address` (any loopback address: 127.0.0.2 stands for a host of its own) at a free port;
    // throws when it cannot.
    explicit ScriptedHttpsServer(const QHostAddress& address = QHostAddress::LocalHost);

    // "https://<host>:<port><path>"; `host` may be any name that reaches this server's address.
    QString url(const QString& host, const QString& path) const;
    void answer(const QString& path, HttpsAnswer answer) {
        answers_.insert(path.toUtf8(), std::move(answer));
    }

    const QList<ReceivedRequest>& requests() const { return requests_; }

protected:
    void incomingConnection(qintptr handle) override;

private:
    void serve(QTcpSocket* socket, const ReceivedRequest& request);

    QMap<QByteArray, HttpsAnswer> answers_;
    QList<ReceivedRequest> requests_;
};

} // namespace kelvane::testing
