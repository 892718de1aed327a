/*
 * Serves scripted HTTP from tests: accept takes each pending connection, onRequestHead gathers
 * bytes until the blank line that ends the head, parseRequestHead splits that head, and serve
 * writes a reply, closes, or holds the connection. Requests are recorded in arrival order. Dynamic
 * properties on each socket keep its partial head and answered flag between readyRead signals.
 */
#include "support/scripted_http_server.h"

#include <QTcpSocket>
#include <QTimer>
#include <chrono>
#include <stdexcept>

namespace kelvane::testing {

namespace {

// Far beyond any client time-out a test uses, so a client that never gives up still ends eventually.
constexpr std::chrono::seconds holdLimit{30};

// Any other code gets the word Status, so the status line stays well formed.
QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

} // namespace

ReceivedRequest parseRequestHead(const QByteArray& head) {
    const QList<QByteArray> lines = head.split('\n');
    ReceivedRequest request;
    // value() gives an empty array for missing parts, so a malformed request line yields empty
    // fields instead of failing.
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    for (qsizetype index = 1; index < lines.size(); ++index) {
        const qsizetype colon = lines.at(index).indexOf(':');
        // Lines without a colon, or with nothing before it, are skipped; a repeated header name
        // keeps its last value.
        if (colon > 0) {
            request.headers.insert(lines.at(index).left(colon).trimmed().toLower(),
                                   lines.at(index).mid(colon + 1).trimmed());
        }
    }
    return request;
}

void onRequestHead(QTcpSocket* socket, const QObject* context,
                   std::function<void(const ReceivedRequest& request)> answer) {
    QObject::connect(socket, &QTcpSocket::readyRead, context, [socket, answer = std::move(answer)] {
        if (socket->property("answered").toBool()) {
            socket->readAll();
            return;
        }
        // A head split across reads is joined; e.g. "GET / HTTP/1.1\r\nHo" and then "st:
        // x\r\n\r\n" get an answer on the second read.
        const QByteArray buffered = socket->property("buffered").toByteArray() + socket->readAll();
        const qsizetype end = buffered.indexOf("\r\n\r\n");
        if (end < 0) {
            socket->setProperty("buffered", buffered);
            return;
        }
        // Set before answer runs, so bytes arriving afterwards are never read as a second request.
        socket->setProperty("answered", true);
        answer(parseRequestHead(buffered.left(end)));
    });
}

ScriptedHttpServer::ScriptedHttpServer(quint16 port) {
    if (!server_.listen(QHostAddress::LocalHost, port)) {
        throw std::runtime_error("the scripted HTTP server could not listen: " +
                                 server_.errorString().toStdString());
    }
    connect(&server_, &QTcpServer::newConnection, this, &ScriptedHttpServer::accept);
}

void ScriptedHttpServer::accept() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        // Parenting to the server frees any socket still open when the server goes; disconnected
        // frees sockets earlier.
        socket->setParent(this);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        onRequestHead(socket, this, [this, socket](const ReceivedRequest& request) {
            requests_.append(request);
            // An exact target match wins; otherwise the answer set by answerWith applies, which is
            // close-without-answer until a test sets one.
            serve(socket, answersByTarget_.value(request.target, answer_));
        });
    }
}

void ScriptedHttpServer::serve(QTcpSocket* socket, const ScriptedAnswer& answer) {
    switch (answer.kind) {
    case ScriptedAnswer::Kind::respond: {
        QByteArray response = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' +
                              reasonPhrase(answer.status) + "\r\nContent-Type: application/json\r\n" +
                              "Content-Length: " + QByteArray::number(answer.body.size()) +
                              "\r\nConnection: close\r\n\r\n" + answer.body;
        socket->write(response);
        socket->disconnectFromHost();
        return;
    }
    case ScriptedAnswer::Kind::close:
        socket->disconnectFromHost();
        return;
    case ScriptedAnswer::Kind::hold: {
        // The timer is a child of the socket and dies with it; a disconnect while it is still
        // running means the client left first, and one after it fires is not counted.
        auto* limit = new QTimer(socket);
        limit->setSingleShot(true);
        connect(limit, &QTimer::timeout, socket, &QTcpSocket::disconnectFromHost);
        connect(socket, &QTcpSocket::disconnected, this, [this, limit] {
            if (limit->isActive()) {
                ++holdsAbandonedByClient_;
            }
        });
        limit->start(holdLimit);
        return;
    }
    }
}

} // namespace kelvane::testing
