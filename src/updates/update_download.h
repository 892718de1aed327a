#pragma once

#include "updates/update_item.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QSslCertificate>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>

class QFile;
class QNetworkAccessManager;

namespace kelvane {

// A request that receives nothing for this long is given up.
inline constexpr std::chrono::seconds updateTransferTimeout{60};
// Feeds are small; anything larger is not one.
inline constexpr qint64 maximumFeedSize = qint64(4) * 1024 * 1024;

// The certificate authorities a connection trusts, replacing the system's; nothing: the system's.
using TrustedAuthorities = std::optional<QList<QSslCertificate>>;

// Fetches the update feed over HTTPS only, bypassing any cache and following redirects that stay on
// HTTPS. Throws UpdateError.
QCoro::Task<QByteArray> fetchFeed(QNetworkAccessManager& manager, QUrl address,
                                  TrustedAuthorities trusted = std::nullopt);

// Streams the item's archive into `into` (open for writing) while reporting progress, without blocking
// the event loop. The archive must be served over HTTPS and have exactly the item's length and no more
// than maximumArchiveSize bytes. Throws UpdateError.
using DownloadProgress = std::function<void(qint64 bytesReceived, qint64 bytesTotal)>;
QCoro::Task<> downloadArchive(QNetworkAccessManager& manager, UpdateItem item, QFile& into,
                              DownloadProgress progress, TrustedAuthorities trusted = std::nullopt);

} // namespace kelvane
