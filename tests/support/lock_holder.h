#pragma once

#include <QProcess>
#include <QString>

namespace kelvane::testing {

// Another front end at work: a real process that holds an exclusive flock(1) on `lockFile` until released.
class LockHolder {
public:
    explicit LockHolder(const QString& lockFile);
    ~LockHolder();
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    bool holding() const { return process_.state() == QProcess::Running; }
    // Lets the process end, which gives the lock back, and waits for it.
    void release();

private:
    QProcess process_;
};

} // namespace kelvane::testing
