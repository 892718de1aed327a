/*
 * Polls the local agent's health endpoint until it reports the expected version and, optionally,
 * the process id launchd gives the job. Each attempt sends one uncached GET through a network
 * manager owned by the wait. readAnswer reduces the reply to a HealthAnswer. From that answer the
 * loop stops, pauses through the Sleeper, or throws after the last attempt.
 */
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

struct HealthAnswer {
    bool versionMatches = false;
    std::optional<qint64> processId;
};

// Any network error, non-200 status, unparsable body or non-object body gives the default answer,
// whose version never matches.
HealthAnswer readAnswer(QNetworkReply& reply, const QString& expectedVersion) {
    if (reply.error() != QNetworkReply::NoError ||
        reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200) {
        return {};
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(reply.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return {};
    }
    const QJsonValue version = document.object().value(QStringLiteral("appVersion"));
    const QJsonValue processId = document.object().value(QStringLiteral("pid"));
    HealthAnswer answer{.versionMatches = version.isString() && version.toString() == expectedVersion,
                        .processId = std::nullopt};
    // JSON numbers arrive as doubles. Only a positive whole number is kept, so 12.5 or -3 leaves
    // processId empty.
    if (processId.isDouble() && processId.toDouble() == double(processId.toInteger()) &&
        processId.toInteger() > 0) {
        answer.processId = processId.toInteger();
    }
    return answer;
}

QCoro::Task<HealthAnswer> attempt(QNetworkAccessManager& manager, const QUrl& address,
                                  const QString& expectedVersion) {
    // The unique_ptr deletes the reply when the attempt ends, whatever readAnswer finds.
    const std::unique_ptr<QNetworkReply> reply(manager.get(uncachedRequest(address, healthRequestTimeout)));
    // Going on from the event loop lets the reply, and the manager after the last attempt, be deleted.
    co_await replyFinished(*reply);
    co_return readAnswer(*reply, expectedVersion);
}

QUrl healthAddress(int port) {
    return QUrl(QStringLiteral("http://localhost:") + QString::number(port) + QStringLiteral("/api/health"));
}

} // namespace

QCoro::Task<> waitForAgentHealth(int port, QString expectedVersion, Sleeper sleeper,
                                 HealthAttemptObserver observer, JobProcessId jobProcessId) {
    if (!sleeper) {
        sleeper = pauseInEventLoop;
    }
    const QUrl address = healthAddress(port);
    QNetworkAccessManager manager;
    // The agent is on this machine; a proxy from the environment must not stand between.
    manager.setProxy(QNetworkProxy::NoProxy);

    bool anotherProcessAnswered = false;
    for (int attemptNumber = 1; attemptNumber <= healthAttempts; ++attemptNumber) {
        if (observer) {
            observer(attemptNumber);
        }
        const HealthAnswer answer = co_await attempt(manager, address, expectedVersion);
        if (answer.versionMatches) {
            if (!jobProcessId) {
                co_return;
            }
            const std::optional<qint64> ours = jobProcessId();
            // A matching version from a different process id counts toward anotherProcessAnswered
            // only when launchd did report an id.
            if (ours && answer.processId == ours) {
                co_return;
            }
            // While launchd is still starting the job it may have no process id to compare with yet.
            anotherProcessAnswered = anotherProcessAnswered || ours.has_value();
        }
        // The pause follows every failed attempt, the last included. A full failure therefore
        // spends 20 × 500 ms = 10 s in pauses, plus up to 2 s per request.
        co_await sleeper(healthPause);
    }
    throw AgentHealthError(
        QCoreApplication::translate(
            "AgentHealth", "The background companion did not answer its health check after restarting."),
        anotherProcessAnswered);
}

} // namespace kelvane
