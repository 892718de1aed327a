#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

namespace kelvane {

using EnvironmentOverrides = QMap<QString, QString>;

// What a finished child program left behind, before any caller decides what it means.
struct ChildProcessOutcome {
    bool started = false;
    int status = -1;
    QByteArray standardOutput;
    QByteArray standardError;
    QString startFailure; // the platform's description, when the program could not be started
};

// Starts `executable` (an absolute path, never looked up on PATH and never run through a shell) with
// `arguments`, shares the caller's standard input, drains standard output and standard error while the
// child runs and blocks until it has exited. `environment`, when given, is added to the caller's
// environment, replacing entries of the same name.
ChildProcessOutcome runChildProcess(const QString& executable, const QStringList& arguments,
                                    const std::optional<EnvironmentOverrides>& environment = std::nullopt);

// UTF-8 decoding in which every invalid sequence becomes U+FFFD.
QString decodeLossyUtf8(const QByteArray& bytes);

// The shape every runner reports: status (-1 when the program could not start), standard output as
// written, and standard error trimmed of white space and line breaks (or the start failure's description).
struct DecodedChildOutput {
    int status = -1;
    QString output;
    QString error;
};

DecodedChildOutput runAndDecode(const QString& executable, const QStringList& arguments,
                                const std::optional<EnvironmentOverrides>& environment = std::nullopt);

} // namespace kelvane
