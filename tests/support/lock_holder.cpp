/*
 * Holds a lock through a real flock(1) child that prints held once the lock is taken, then blocks
 * reading its input until that input is closed.
 */
#include "support/lock_holder.h"

namespace kelvane::testing {

LockHolder::LockHolder(const QString& lockFile) {
    process_.start(QStringLiteral("flock"), {QStringLiteral("--exclusive"), lockFile, QStringLiteral("-c"),
                                             QStringLiteral("echo held; read line")});
    QByteArray said;
    // Each wait lasts up to 60 s, and a child that exits without printing the marker ends the loop
    // early.
    while (!said.contains("held") && process_.waitForReadyRead(60000)) {
        said += process_.readAllStandardOutput();
    }
}

LockHolder::~LockHolder() {
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished();
    }
}

void LockHolder::release() {
    process_.closeWriteChannel();
    process_.waitForFinished(60000);
}

} // namespace kelvane::testing
