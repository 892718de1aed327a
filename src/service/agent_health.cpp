#include "service/agent_health.h"

#include "platform/errors.h"
#include "platform/http_request.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <memory>

namespace kelvane {

namespace {

bool answerMatches(QNetworkReply& reply, const QString& expectedVersion) {
    if (reply.error() != QNetworkReply::NoError ||
        reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200) {
        return false;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(reply.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return false;
    }
    const QJsonValue version = document.object().value(QStringLiteral("appVersion"));
    return version.isString() && version.toString() == expectedVersion;
}

QCoro::Task<bool> attempt(QNetworkAccessManager& manager, const QUrl& address,
                          const QString& expectedVersion) {
    const std::unique_ptr<QNetworkReply> reply(manager.get(uncachedRequest(address, healthRequestTimeout)));
    // Going on from the event loop lets the reply, and the manager after the last attempt, be deleted.
    co_await replyFinished(*reply);
    co_return answerMatches(*reply, expectedVersion);
}

QUrl healthAddress(int port) {
    return QUrl(QStringLiteral("http://localhost:") + QString::number(port) + QStringLiteral("/api/health"));
}

} // namespace

QCoro::Task<> waitForAgentHealth(int port, QString expectedVersion, Sleeper sleeper,
                                 HealthAttemptObserver observer) {
    if (!sleeper) {
        sleeper = pauseInEventLoop;
    }
    const QUrl address = healthAddress(port);
    QNetworkAccessManager manager;
    // The agent is on this machine; a proxy from the environment must not stand between.
    manager.setProxy(QNetworkProxy::NoProxy);

    for (int attemptNumber = 1; attemptNumber <= healthAttempts; ++attemptNumber) {
        if (observer) {
            observer(attemptNumber);
        }
        if (co_await attempt(manager, address, expectedVersion)) {
            co_return;
        }
        co_await sleeper(healthPause);
    }
    throw CompanionError(QCoreApplication::translate(
        "AgentHealth", "The background companion did not answer its health check after restarting."));
}

} // namespace kelvane
