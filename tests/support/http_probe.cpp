/*
 * Probes an HTTP endpoint from tests: httpGet makes one GET and spins a local event loop until the
 * reply finishes, and waitForHttpOk retries it every 100 ms until a 200 arrives or the deadline
 * passes.
 */
#include "support/http_probe.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>

namespace kelvane::testing {

HttpAnswer httpGet(const QString& url, std::chrono::milliseconds timeout) {
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(url)};
    // The transfer timeout ends a stalled reply with an error, so the event loop below returns
    // even when nothing answers.
    request.setTransferTimeout(static_cast<int>(timeout.count()));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    QNetworkReply* reply = manager.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    HttpAnswer answer;
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.body = reply->readAll();
    reply->deleteLater();
    return answer;
}

HttpAnswer waitForHttpOk(const QString& url, std::chrono::milliseconds deadline) {
    QElapsedTimer elapsed;
    elapsed.start();
    HttpAnswer answer;
    while (true) {
        answer = httpGet(url);
        // The deadline is checked only after a try, so even a zero deadline makes one request, and
        // the total time can overrun by one request plus the sleep.
        if (answer.status == 200 || elapsed.elapsed() > deadline.count()) {
            return answer;
        }
        QThread::msleep(100);
    }
}

} // namespace kelvane::testing
