/*
 * Decides whether a process group still has live members by scanning /proc, polling every 20 ms
 * until none remain or the patience runs out.
 */
#include "support/process_group.h"

#include <QDir>
#include <QFile>
#include <QThread>

namespace kelvane::testing {

namespace {

bool hasLiveMember(pid_t group) {
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isPid = false;
        entry.toInt(&isPid);
        // Entries that are not numbers, such as self, are not processes.
        if (!isPid) {
            continue;
        }
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        // A process that exits between the listing and the open leaves nothing to read and is
        // skipped.
        if (!stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        // "pid (command) state ppid pgrp ...": the command may hold spaces and parentheses.
        const QByteArray line = stat.readAll();
        // Cutting after the last ')' and its space makes field 0 the state and field 2 the group;
        // e.g. "42 (a) b) S 1 42" gives S, 1, 42.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 2 && fields.at(2).toInt() == group && fields.at(0) != "Z" &&
            fields.at(0) != "X") {
            return true;
        }
    }
    return false;
}

} // namespace

bool processGroupOutlives(pid_t group, std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (hasLiveMember(group)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return true;
        }
        QThread::msleep(20);
    }
    return false;
}

} // namespace kelvane::testing
