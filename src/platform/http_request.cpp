#include "platform/http_request.h"

#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroTimer>

namespace kelvane {

QNetworkRequest uncachedRequest(const QUrl& address, std::chrono::milliseconds transferTimeout) {
    QNetworkRequest request(address);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setTransferTimeout(static_cast<int>(transferTimeout.count()));
    return request;
}

QCoro::Task<> replyFinished(QNetworkReply& reply) {
    co_await qCoro(&reply).waitForFinished();
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
}

} // namespace kelvane
