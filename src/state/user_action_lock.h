#pragma once

#include "platform/sleeper.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace kelvane {

// One action at a time per user: the window and kelvane-cli take an exclusive flock on one file in the
// data folder around every change of files or of the agent. Within one process the lock is re-entrant, so
// an action that holds it can run another that takes it again.
class UserActionLock {
public:
    explicit UserActionLock(QString path) : path_(std::move(path)) {}
    ~UserActionLock();
    UserActionLock(const UserActionLock&) = delete;
    UserActionLock& operator=(const UserActionLock&) = delete;

    const QString& path() const { return path_; }
    bool held() const { return holds_ > 0; }

    // Takes the lock without waiting: true when this process now holds it (once more when it held it
    // already), false when another process holds it. Throws PlatformError, naming the file, when the lock
    // file cannot be created or locked at all.
    bool tryAcquire();
    // Gives back one hold; the last one unlocks the file.
    void release();

private:
    QString path_;
    int descriptor_ = -1;
    int holds_ = 0;
};

// One hold of a UserActionLock, given back when it goes away.
class UserActionLockHold {
public:
    UserActionLockHold() = default;
    explicit UserActionLockHold(std::shared_ptr<UserActionLock> lock) : lock_(std::move(lock)) {}
    UserActionLockHold(UserActionLockHold&& other) noexcept = default;
    UserActionLockHold& operator=(UserActionLockHold&& other) noexcept;
    UserActionLockHold(const UserActionLockHold&) = delete;
    UserActionLockHold& operator=(const UserActionLockHold&) = delete;
    ~UserActionLockHold();

private:
    std::shared_ptr<UserActionLock> lock_;
};

// How a front end waits while another one holds the lock.
struct UserActionLockWaiting {
    std::chrono::milliseconds limit = std::chrono::seconds(60);
    std::chrono::milliseconds poll = std::chrono::milliseconds(250);
    Sleeper sleeper = pauseInEventLoop;
};

// The sentence a front end fails with when another one kept the lock past the waiting limit.
QString anotherActionStillRunningMessage();

// The hold without waiting, or nothing when another process has the lock (errors as tryAcquire).
std::optional<UserActionLockHold> tryHoldUserActionLock(const std::shared_ptr<UserActionLock>& lock);

// Takes the lock, pausing through the sleeper while another process holds it. `waiting` is called once,
// before the first pause. When the limit has passed, throws CompanionError saying that another action is
// still running.
QCoro::Task<UserActionLockHold> holdUserActionLock(std::shared_ptr<UserActionLock> lock,
                                                   UserActionLockWaiting waiting,
                                                   std::function<void()> whenWaiting);

} // namespace kelvane
