#include "platform/http_request.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>

namespace kelvane {

QNetworkRequest uncachedRequest(const QUrl& address, std::chrono::milliseconds transferTimeout) {
    QNetworkRequest request(address);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setTransferTimeout(static_cast<int>(transferTimeout.count()));
    return request;
}

// Awaits the reply's own signal: QCoro's network module would add a shared library to every start-up of the
// application for this one wait.
QCoro::Task<> replyFinished(QNetworkReply& reply) {
    if (!reply.isFinished()) {
        co_await qCoro(&reply, &QNetworkReply::finished);
    }
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
}

} // namespace kelvane
