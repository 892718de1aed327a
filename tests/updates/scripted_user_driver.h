/*
 * Test doubles for the updater's user interface, its relaunch step and its delegate, each
 * recording what it receives in public fields that the test reads afterwards. The driver's two
 * questions answer with preset booleans only after a one-millisecond timer, so a caller must
 * co_await them across an event-loop turn. RecordingRelauncher can run test code at the moment of
 * relaunch. RecordingDelegate can hold back the install handler so the test decides when it runs.
 */
#pragma once

#include "updates/relauncher.h"
#include "updates/update_user_driver.h"
#include "updates/updater.h"

#include <QCoro/QCoroTimer>
#include <QStringList>
#include <chrono>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace kelvane::testing {

// Answers the updater's questions as the test says, a moment later as a person would, and keeps what it
// was shown.
class ScriptedUserDriver : public UpdateUserDriver {
public:
    QCoro::Task<bool> askToInstallUpdate(const UpdateItem& item) override {
        // The item is recorded before the pause, so it is kept even if the coroutine is never
        // resumed.
        offered.push_back(item);
        // The timer sends the answer through the event loop instead of returning at once.
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        co_return installUpdate;
    }
    void showNoUpdateFound(const QString& currentVersion) override { noUpdateFound.append(currentVersion); }
    void showDownloadProgress(qint64 bytesReceived, qint64 bytesTotal) override {
        progress.emplace_back(bytesReceived, bytesTotal);
    }
    QCoro::Task<bool> askToInstallAndRelaunch(const UpdateItem& item) override {
        readyToInstall.push_back(item);
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        co_return installAndRelaunch;
    }
    void showUpdateError(const QString& message) override { errors.append(message); }
    void dismissUpdateInterface() override { ++dismissals; }

    // installUpdate answers the first question and installAndRelaunch the second; both default to
    // yes.
    bool installUpdate = true;
    bool installAndRelaunch = true;
    std::vector<UpdateItem> offered;
    std::vector<UpdateItem> readyToInstall;
    QStringList noUpdateFound;
    // Each pair is bytesReceived then bytesTotal, in call order.
    std::vector<std::pair<qint64, qint64>> progress;
    QStringList errors;
    int dismissals = 0;
};

// Records the relaunches asked for; atRelaunch looks at the world at that moment.
class RecordingRelauncher : public Relauncher {
public:
    void relaunch(const QString& program) override {
        programs.append(program);
        // An empty atRelaunch is skipped. When set, it runs inside relaunch before the call
        // returns.
        if (atRelaunch) {
            atRelaunch();
        }
    }

    QStringList programs;
    std::function<void()> atRelaunch;
};

// Writes down every callback, in order, and holds the relaunch back when told to.
class RecordingDelegate : public UpdaterDelegate {
public:
    void updaterDidFindValidUpdate(const UpdateItem& item) override {
        events.append("found " + item.version);
    }
    void updaterDidDownloadUpdate(const UpdateItem& item) override {
        events.append("downloaded " + item.version);
    }
    void updaterFailedToDownloadUpdate(const UpdateItem& item, const QString& errorDescription) override {
        events.append("failed " + item.version + ": " + errorDescription);
    }
    void updaterWillInstallUpdate(const UpdateItem& item) override {
        events.append("will install " + item.version);
    }
    bool updaterShouldPostponeRelaunch(const UpdateItem& item,
                                       std::function<void()> installHandler) override {
        events.append("postpone? " + item.version);
        // Only when postponing is the handler kept, so the test can call it later to carry on.
        if (postpone) {
            heldHandler = std::move(installHandler);
        }
        return postpone;
    }
    void updaterWillRelaunchApplication() override { events.append(QStringLiteral("will relaunch")); }
    void updaterDidFinishUpdateCycle(const std::optional<QString>& errorDescription) override {
        // A present description gives "finished: " followed by the text; an absent one gives plain
        // "finished".
        events.append(errorDescription ? "finished: " + *errorDescription : QStringLiteral("finished"));
        ++finishedCycles;
    }

    bool postpone = false;
    std::function<void()> heldHandler;
    QStringList events;
    int finishedCycles = 0;
};

} // namespace kelvane::testing
