#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <chrono>
#include <gtest/gtest.h>

namespace kelvane::testing {

// The shipped runtime and scripts, as the application finds them in its resources.
QString agentRuntime();
QString agentScript(const QString& name);

// The caller's environment without any KELVANE_ variables, so a developer's own setup cannot leak in.
QProcessEnvironment agentEnvironment();

struct ScriptExit {
    bool exitedNormally = false; // false when it crashed or was still running at the deadline
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
};

// Runs `script` with the shipped runtime and waits for it to end; a script still running at `deadline`
// is killed and reported as not having exited normally.
ScriptExit runScript(const QString& script, const QStringList& arguments,
                     const QProcessEnvironment& environment,
                     std::chrono::milliseconds deadline = std::chrono::seconds(60));

// A failing script explains itself in exactly one non-empty line on standard error.
::testing::AssertionResult isOneLineReason(const QByteArray& standardError);

} // namespace kelvane::testing
