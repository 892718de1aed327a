#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QMap>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <optional>

namespace kelvane {

using EnvironmentOverrides = QMap<QString, QString>;

// What one run of an external program left behind; every caller decides for itself what it means.
struct ProcessResult {
    // The child's exit code, or the number of the signal that ended it. The two negative values are ours:
    // the program never started, or it was stopped at its time limit.
    static constexpr int notStartedStatus = -1;
    static constexpr int timedOutStatus = -2;
    // The caller's output watcher saw what it was waiting for and had the child stopped.
    static constexpr int stoppedByWatcherStatus = -3;

    int status = notStartedStatus;
    QByteArray output; // standard output, the bytes as written (whatever had arrived, after a time-out)
    // Standard error decoded lossily and trimmed of white space and line breaks; or the platform's
    // description of the start failure; or the time limit's message.
    QString error;

    bool timedOut() const { return status == timedOutStatus; }
    bool stoppedByWatcher() const { return status == stoppedByWatcherStatus; }
    // Standard output as text, every invalid UTF-8 sequence replaced by U+FFFD. A copy: callers that only
    // look for a few bytes search `output` instead.
    QString outputText() const;
};

// How long a program may run, and the sentence that says so when it runs out, naming the program and the
// time, for example "launchctl did not answer within 10 seconds.".
struct TimeLimit {
    std::chrono::milliseconds duration;
    QString expiredMessage;
};

// The number of seconds in a time-limit sentence: whole seconds as integers, shorter limits as decimals.
QString secondsText(std::chrono::milliseconds duration);

// Starts `executable` (an absolute path, never looked up on PATH and never run through a shell) with
// `arguments` as separate words, in a process group of its own, sharing the caller's standard input.
// Standard output and standard error are drained while the child runs, so output far larger than a pipe
// never stalls it; the call returns once the child has exited. `environment`, when given, is added to
// the caller's environment as it is at the moment of the call, replacing entries of the same name.
//
// When `limit` runs out first, the whole process group gets SIGTERM, then SIGKILL after a short grace
// period; the child is reaped and the result has timedOutStatus and the limit's message. Never throws.
ProcessResult runChildProcess(const QString& executable, const QStringList& arguments, const TimeLimit& limit,
                              const std::optional<EnvironmentOverrides>& environment = std::nullopt);

// Looks at everything a running child has written so far, standard output and standard error, each time
// more arrives; returning true stops the child's whole process group as at a time limit, and the result
// then has stoppedByWatcherStatus, the output so far and standard error so far as its error.
using OutputWatcher = std::function<bool(QByteArrayView output, QByteArrayView errors)>;

// runChildProcess with a watcher on the output as it arrives.
ProcessResult runChildProcess(const QString& executable, const QStringList& arguments, const TimeLimit& limit,
                              const std::optional<EnvironmentOverrides>& environment,
                              const OutputWatcher& watcher);

// UTF-8 decoding in which every invalid sequence becomes U+FFFD.
QString decodeLossyUtf8(const QByteArray& bytes);

} // namespace kelvane
