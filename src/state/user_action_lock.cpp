/*
 * Implements a per-user exclusive lock over a file with flock, made re-entrant within the process
 * by counting holds. tryAcquire opens the lock file once and keeps the descriptor until
 * destruction; only the first hold takes the flock, and only the last release drops it.
 * UserActionLockHold gives back its one hold when destroyed or overwritten. holdUserActionLock
 * retries tryHoldUserActionLock after each poll until the limit passes.
 */
#include "state/user_action_lock.h"

#include "platform/errors.h"
#include "platform/file_system.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace kelvane {

namespace {

// strerror's text is in the local encoding, hence fromLocal8Bit.
PlatformError lockError(const QString& path, int error) {
    return PlatformError(
        QCoreApplication::translate("UserActionLock", "The Kelvane lock “%1” could not be used: %2")
            .arg(path, QString::fromLocal8Bit(std::strerror(error))));
}

} // namespace

UserActionLock::~UserActionLock() {
    // Closing the descriptor also releases any flock still held through it.
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

bool UserActionLock::tryAcquire() {
    // Re-entrant case: no system call is made, just one more hold that must be given back.
    if (holds_ > 0) {
        ++holds_;
        return true;
    }
    if (descriptor_ < 0) {
        createFolder(QFileInfo(path_).path());
        // Close-on-exec: the agent and every other child would otherwise keep the lock for their lifetime.
        descriptor_ =
            ::open(QFile::encodeName(path_).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (descriptor_ < 0) {
            throw lockError(path_, errno);
        }
    }
    int result = 0;
    // A signal can interrupt flock; EINTR retries instead of failing.
    do {
        result = ::flock(descriptor_, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int error = errno;
        // With LOCK_NB, EWOULDBLOCK means another open descriptor holds the lock, so the answer is
        // a plain no rather than an error.
        if (error == EWOULDBLOCK) {
            return false;
        }
        throw lockError(path_, error);
    }
    holds_ = 1;
    return true;
}

void UserActionLock::release() {
    // A release with no holds is ignored. Otherwise only the drop to zero unlocks, so three
    // acquisitions need three releases. The file stays open afterwards.
    if (holds_ == 0 || --holds_ > 0) {
        return;
    }
    ::flock(descriptor_, LOCK_UN);
}

UserActionLockHold& UserActionLockHold::operator=(UserActionLockHold&& other) noexcept {
    if (this != &other) {
        // The hold being replaced is given back before taking over the other's; the moved-from
        // hold is left empty and releases nothing.
        if (lock_) {
            lock_->release();
        }
        lock_ = std::move(other.lock_);
    }
    return *this;
}

UserActionLockHold::~UserActionLockHold() {
    if (lock_) {
        lock_->release();
    }
}

QString anotherActionStillRunningMessage() {
    return QCoreApplication::translate(
        "UserActionLock", "Another Kelvane action is still running. Try again when it has finished.");
}

std::optional<UserActionLockHold> tryHoldUserActionLock(const std::shared_ptr<UserActionLock>& lock) {
    if (!lock->tryAcquire()) {
        return std::nullopt;
    }
    return UserActionLockHold(lock);
}

QCoro::Task<UserActionLockHold> holdUserActionLock(std::shared_ptr<UserActionLock> lock,
                                                   UserActionLockWaiting waiting,
                                                   std::function<void()> whenWaiting) {
    if (std::optional<UserActionLockHold> hold = tryHoldUserActionLock(lock)) {
        co_return std::move(*hold);
    }
    if (whenWaiting) {
        whenWaiting();
    }
    // The time waited is counted in pauses, so a test's sleeper that returns at once still reaches the limit.
    std::chrono::milliseconds waited{0};
    // With the defaults, 60 s at 250 ms pauses gives at most 240 retries after the first attempt.
    while (waited < waiting.limit) {
        co_await waiting.sleeper(waiting.poll);
        waited += waiting.poll;
        if (std::optional<UserActionLockHold> hold = tryHoldUserActionLock(lock)) {
            co_return std::move(*hold);
        }
    }
    throw CompanionError(anotherActionStillRunningMessage());
}

} // namespace kelvane
