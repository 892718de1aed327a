/*
 * Serves scripted HTTPS from tests: incomingConnection wraps each accepted descriptor in a
 * QSslSocket that carries the test server certificate and starts the server handshake,
 * onRequestHead collects the decrypted request head, and serve answers by path after the answer's
 * delay.
 */
#include "support/scripted_https_server.h"

#include "support/test_certificates.h"

#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>
#include <stdexcept>

namespace kelvane::testing {

namespace {

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 203:
        return "Non-Authoritative Information";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 404:
        return "Not Found";
    default:
        return "Status";
    }
}

} // namespace

ScriptedHttpsServer::ScriptedHttpsServer(const QHostAddress& address) {
    loopbackCertificates(); // made before the first client waits on a handshake
    if (!listen(address, 0)) {
        throw std::runtime_error("the scripted HTTPS server could not listen: " +
                                 errorString().toStdString());
    }
}

QString ScriptedHttpsServer::url(const QString& host, const QString& path) const {
    return QStringLiteral("https://%1:%2%3").arg(host).arg(serverPort()).arg(path);
}

void ScriptedHttpsServer::incomingConnection(qintptr handle) {
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(handle)) {
        // A descriptor the socket cannot take is dropped, and the socket is deleted at once
        // because nothing is connected to it yet.
        delete socket;
        return;
    }
    const LoopbackCertificates& certificates = loopbackCertificates();
    socket->setLocalCertificate(certificates.server);
    socket->setPrivateKey(certificates.serverKey);
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    // Connected before the handshake starts, so the handler is already in place when the first
    // request bytes arrive.
    onRequestHead(socket, this, [this, socket](const ReceivedRequest& request) {
        requests_.append(request);
        serve(socket, request);
    });
    socket->startServerEncryption();
}

void ScriptedHttpsServer::serve(QTcpSocket* socket, const ReceivedRequest& request) {
    // The query is cut off, so "/a.bin?x=1" looks up "/a.bin"; unknown paths answer 404 with "no
    // such file".
    const QByteArray path = request.target.split('?').constFirst();
    const HttpsAnswer answer = answers_.value(path, HttpsAnswer::withStatus(404, "no such file"));
    // The timer uses the socket as its context, so a client that disconnects during the delay gets
    // no reply and no write reaches a deleted socket.
    QTimer::singleShot(answer.delay, socket, [socket, answer] {
        QByteArray response = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' +
                              reasonPhrase(answer.status) + "\r\nContent-Type: application/octet-stream\r\n" +
                              "Content-Length: " + QByteArray::number(answer.body.size()) +
                              "\r\nConnection: close\r\n";
        // Scripted headers follow the fixed ones, so a redirect's Location comes after Connection.
        for (const auto& [name, value] : answer.headers) {
            response += name + ": " + value + "\r\n";
        }
        socket->write(response + "\r\n" + answer.body);
        socket->disconnectFromHost();
    });
}

} // namespace kelvane::testing
