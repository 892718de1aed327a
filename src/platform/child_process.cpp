#include "platform/child_process.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringDecoder>

namespace kelvane {

ChildProcessOutcome runChildProcess(const QString& executable, const QStringList& arguments,
                                    const std::optional<EnvironmentOverrides>& environment) {
    QProcess process;
    process.setProgram(executable);
    process.setArguments(arguments);
    process.setInputChannelMode(QProcess::ForwardedInputChannel);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    if (environment) {
        QProcessEnvironment childEnvironment = QProcessEnvironment::systemEnvironment();
        for (auto entry = environment->cbegin(); entry != environment->cend(); ++entry) {
            childEnvironment.insert(entry.key(), entry.value());
        }
        process.setProcessEnvironment(childEnvironment);
    }

    ChildProcessOutcome outcome;
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(-1)) {
        outcome.startFailure = process.errorString();
        return outcome;
    }
    // While it waits, QProcess keeps reading both pipes, so a child that fills either pipe never stalls.
    process.waitForFinished(-1);
    outcome.started = true;
    outcome.status = process.exitCode();
    outcome.standardOutput = process.readAllStandardOutput();
    outcome.standardError = process.readAllStandardError();
    return outcome;
}

QString decodeLossyUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    return decoder.decode(bytes);
}

DecodedChildOutput runAndDecode(const QString& executable, const QStringList& arguments,
                                const std::optional<EnvironmentOverrides>& environment) {
    const ChildProcessOutcome outcome = runChildProcess(executable, arguments, environment);
    if (!outcome.started) {
        return DecodedChildOutput{.status = -1, .output = QString(), .error = outcome.startFailure};
    }
    return DecodedChildOutput{
        .status = outcome.status,
        .output = decodeLossyUtf8(outcome.standardOutput),
        .error = decodeLossyUtf8(outcome.standardError).trimmed(),
    };
}

} // namespace kelvane
