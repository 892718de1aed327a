#pragma once

#include <QCoro/QCoroTask>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <chrono>

namespace kelvane {

// A request that always goes to the network and leaves nothing in a cache, abandoned when it receives
// nothing for `transferTimeout`.
QNetworkRequest uncachedRequest(const QUrl& address, std::chrono::milliseconds transferTimeout);

// Completes once `reply` has finished, resuming from the event loop rather than from inside the reply's
// own "finished" signal, so the caller may delete the reply and run long work afterwards.
QCoro::Task<> replyFinished(QNetworkReply& reply);

} // namespace kelvane
