/*
 * Test helpers that run the shipped agent scripts with the shipped runtime and check how they
 * fail. Paths come from KELVANE_RESOURCES_DIR, fixed at build time; runScript waits synchronously
 * and returns the exit state together with both output streams.
 */
#include "agent/agent_script.h"

#include <QProcess>

namespace kelvane::testing {

QString agentRuntime() {
    return QStringLiteral(KELVANE_RESOURCES_DIR "/runtime/bin/node");
}

QString agentScript(const QString& name) {
    return QStringLiteral(KELVANE_RESOURCES_DIR "/agent/") + name;
}

QProcessEnvironment agentEnvironment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Every variable whose name starts with KELVANE_ is removed, whatever its value.
    for (const QString& name : environment.keys()) {
        if (name.startsWith(QStringLiteral("KELVANE_"))) {
            environment.remove(name);
        }
    }
    return environment;
}

ScriptExit runScript(const QString& script, const QStringList& arguments,
                     const QProcessEnvironment& environment, std::chrono::milliseconds deadline) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(agentRuntime(), QStringList{script} + arguments);
    ScriptExit result;
    // On time-out the script is killed and waited for so it is reaped; exitedNormally stays false
    // and exitCode stays -1.
    if (!process.waitForFinished(static_cast<int>(deadline.count()))) {
        process.kill();
        process.waitForFinished();
    } else {
        result.exitedNormally = process.exitStatus() == QProcess::NormalExit;
        result.exitCode = process.exitCode();
    }
    // Output is read in both branches, so a killed script's partial output still shows up in
    // failure messages.
    result.standardOutput = process.readAllStandardOutput();
    result.standardError = process.readAllStandardError();
    return result;
}

::testing::AssertionResult isOneLineReason(const QByteArray& standardError) {
    // Trimming first means a single line ending in a newline still counts as one line; on success
    // the reason goes into the assertion's message.
    const QByteArray reason = standardError.trimmed();
    if (reason.isEmpty()) {
        return ::testing::AssertionFailure() << "standard error is empty";
    }
    if (reason.contains('\n')) {
        return ::testing::AssertionFailure()
               << "standard error has several lines: " << standardError.constData();
    }
    return ::testing::AssertionSuccess() << reason.constData();
}

} // namespace kelvane::testing
