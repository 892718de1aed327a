#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include <utility>

class QTcpSocket;

namespace kelvane::testing {

// What the server does with a request: answer it, close the connection without a word, or hold the
// connection open silently so that only the client can end it.
struct ScriptedAnswer {
    enum class Kind { respond, close, hold };

    static ScriptedAnswer respond(int status, QByteArray body) { return {Kind::respond, status, body}; }
    static ScriptedAnswer closeWithoutAnswer() { return {Kind::close, 0, {}}; }
    static ScriptedAnswer holdWithoutAnswer() { return {Kind::hold, 0, {}}; }

    Kind kind = Kind::respond;
    int status = 200;
    QByteArray body;
};

struct ReceivedRequest {
    QByteArray method;
    QByteArray target;
    QMap<QByteArray, QByteArray> headers; // names in lower case
};

// The request line and headers of a request, from the bytes before the blank line that ends them.
ReceivedRequest parseRequestHead(const QByteArray& head);

// Calls `answer` once, with the request, when the head of the one request a connection carries has
// arrived; later bytes on the connection are read and dropped.
void onRequestHead(QTcpSocket* socket, const QObject* context,
                   std::function<void(const ReceivedRequest& request)> answer);

// A loopback HTTP/1.1 server for one test: a request gets the answer set for its target, or else the
// answer set last, on a connection closed after it. Runs on the test's event loop.
class ScriptedHttpServer : public QObject {
public:
    // Listens on 127.0.0.1 at `port` (0: any free port); throws when it cannot.
    explicit ScriptedHttpServer(quint16 port = 0);

    quint16 port() const { return server_.serverPort(); }
    void answerWith(ScriptedAnswer answer) { answer_ = std::move(answer); }
    // Serves `answer` for requests whose target (path and query) is exactly `target`.
    void answerAt(const QByteArray& target, ScriptedAnswer answer) {
        answersByTarget_.insert(target, std::move(answer));
    }
    QByteArray address(const QByteArray& target) const {
        return "http://127.0.0.1:" + QByteArray::number(port()) + target;
    }

    const QList<ReceivedRequest>& requests() const { return requests_; }
    // Held connections that the client closed before the server gave up on them.
    int holdsAbandonedByClient() const { return holdsAbandonedByClient_; }

private:
    void accept();
    void serve(QTcpSocket* socket, const ScriptedAnswer& answer);

    QTcpServer server_;
    ScriptedAnswer answer_ = ScriptedAnswer::closeWithoutAnswer();
    QMap<QByteArray, ScriptedAnswer> answersByTarget_;
    QList<ReceivedRequest> requests_;
    int holdsAbandonedByClient_ = 0;
};

} // namespace kelvane::testing
