/*
 * Fetches the update feed and the update archive over HTTPS as QCoro coroutines, each enforcing a
 * size limit while data arrives and aborting the reply once it is passed. Both build their request
 * through updateRequest and judge the finished reply with checkAnswer. updateRequest can swap in a
 * custom set of certificate authorities and refuses redirects to less safe schemes.
 */
#include "updates/update_download.h"

#include "platform/http_request.h"
#include "updates/public_key.h"
#include "updates/update_error.h"

#include <QCoreApplication>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <memory>

namespace kelvane {

namespace {

struct UpdateDownload {
    Q_DECLARE_TR_FUNCTIONS(UpdateDownload)
};

QNetworkRequest updateRequest(const QUrl& address, const TrustedAuthorities& trusted) {
    QNetworkRequest request = uncachedRequest(address, updateTransferTimeout);
    // When trusted is set, only its authorities are accepted for this request; otherwise the
    // default TLS configuration stays.
    if (trusted) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(*trusted);
        request.setSslConfiguration(tls);
    }
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    return request;
}

void checkAnswer(QNetworkReply& reply, const QString& failure) {
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A status other than 200 is reported first, even when Qt also flags an error, so the message
    // names the status. A reply with neither a status nor a network error is still refused, since
    // no HTTP answer arrived.
    if (status.isValid() && status.toInt() != 200) {
        throw UpdateError(
            failure.arg(UpdateDownload::tr("the server answered with status %1").arg(status.toInt())));
    }
    if (reply.error() != QNetworkReply::NoError) {
        throw UpdateError(failure.arg(reply.errorString()));
    }
    if (!status.isValid()) {
        throw UpdateError(failure.arg(UpdateDownload::tr("the server gave no answer")));
    }
}

} // namespace

QCoro::Task<QByteArray> fetchFeed(QNetworkAccessManager& manager, QUrl address, TrustedAuthorities trusted) {
    // Only https addresses are fetched; the check runs before any request is made.
    if (address.scheme() != QLatin1String("https")) {
        throw UpdateError(
            UpdateDownload::tr("The update feed is not served over HTTPS, so it was not read."));
    }
    const std::unique_ptr<QNetworkReply> reply(manager.get(updateRequest(address, trusted)));
    QByteArray body;
    bool tooLarge = false;
    // The body is gathered as it arrives so the size limit holds before the whole feed is in
    // memory; tooLarge keeps abort from being called a second time.
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [&] {
        body += reply->readAll();
        if (body.size() > maximumFeedSize && !tooLarge) {
            tooLarge = true;
            reply->abort();
        }
    });
    co_await replyFinished(*reply);
    // The size check comes before checkAnswer because the abort itself sets a network error, which
    // would otherwise hide the reason.
    if (tooLarge) {
        throw UpdateError(UpdateDownload::tr("The update feed is larger than an update feed can be."));
    }
    checkAnswer(*reply, UpdateDownload::tr("The update feed could not be fetched: %1"));
    // Data still buffered after the last readyRead is appended once the reply has finished.
    body += reply->readAll();
    co_return body;
}

QCoro::Task<> downloadArchive(QNetworkAccessManager& manager, UpdateItem item, QFile& into,
                              DownloadProgress progress, TrustedAuthorities trusted) {
    if (item.archiveAddress.scheme() != QLatin1String("https")) {
        throw UpdateError(
            UpdateDownload::tr("The update is not offered over HTTPS, so it was not downloaded."));
    }
    // The announced length is held to the overall limit before any transfer; the download itself
    // is then held to exactly that length.
    if (item.archiveLength > maximumArchiveSize) {
        throw UpdateError(UpdateDownload::tr("The update is larger than Kelvane accepts."));
    }
    const std::unique_ptr<QNetworkReply> reply(manager.get(updateRequest(item.archiveAddress, trusted)));
    qint64 received = 0;
    bool tooLong = false;
    bool writeFailed = false;
    // Each chunk is counted and written to into as it arrives; once the count passes archiveLength
    // or a write comes up short, the reply is aborted and later data ignored. Example: with
    // archiveLength 1000, chunks of 600 and 500 reach 1100 on the second, which is never written,
    // and the download fails as too long.
    const auto drain = [&] {
        const QByteArray chunk = reply->readAll();
        if (chunk.isEmpty() || tooLong || writeFailed) {
            return;
        }
        received += chunk.size();
        if (received > item.archiveLength) {
            tooLong = true;
            reply->abort();
            return;
        }
        if (into.write(chunk) != chunk.size()) {
            writeFailed = true;
            reply->abort();
            return;
        }
        if (progress) {
            progress(received, item.archiveLength);
        }
    };
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), drain);
    co_await replyFinished(*reply);
    // A final drain takes data still buffered when the reply finished, unless the download had
    // already stopped.
    if (!tooLong && !writeFailed && reply->error() == QNetworkReply::NoError) {
        drain();
    }
    if (tooLong) {
        throw UpdateError(UpdateDownload::tr("The downloaded update is larger than the feed says (%1 bytes).")
                              .arg(item.archiveLength));
    }
    // Write and flush failures are reported before checkAnswer, whose error from the abort would
    // otherwise hide them.
    if (writeFailed || !into.flush()) {
        throw UpdateError(UpdateDownload::tr("The update could not be saved: %1").arg(into.errorString()));
    }
    checkAnswer(*reply, UpdateDownload::tr("The update could not be downloaded: %1"));
    // A reply that ends early with no error still falls short of the announced length and is
    // refused here.
    if (received != item.archiveLength) {
        throw UpdateError(UpdateDownload::tr("The downloaded update has %1 bytes, but the feed says %2.")
                              .arg(received)
                              .arg(item.archiveLength));
    }
}

} // namespace kelvane
