/*
 * Runs the separate update installer program for the two update steps, checking an archive's
 * signature and installing it, and turns each run into a result or an UpdateError. Each public
 * method builds the whole command line, starts the child on the global thread pool through
 * startAside, and passes the resulting future to a small coroutine. That coroutine awaits the
 * future, checks the run with throwOnFailure and reads the installer's answer from its last
 * matching output line. Because the child is started before anything suspends, the methods'
 * reference parameters are only read while the caller still holds them.
 */
#include "updates/update_installer.h"

#include "platform/child_process.h"
#include "updates/installer_protocol.h"
#include "updates/update_error.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <memory>

namespace kelvane {

namespace {

namespace protocol = installer_protocol;

// Gives the free functions below a tr() in the UpdateInstaller translation context, so their
// sentences are translated together with the class's own.
struct UpdateInstallerText {
    Q_DECLARE_TR_FUNCTIONS(UpdateInstaller)
};

// Prefixes two dashes to a Latin-1 name: "version" becomes "--version".
QString option(const char* name) {
    return QStringLiteral("--") + QLatin1String(name);
}

// The child runner waits for the child; a worker thread does the waiting so the event loop never does.
// Not a coroutine: GCC 12 mishandles lambdas that copy a coroutine's locals.
QFuture<ProcessResult> startAside(const QString& program, const QStringList& arguments,
                                  const TimeLimit& limit) {
    // The promise is shared because the pool task fills it after this function has returned; the
    // lambda's copy keeps it alive until finish(). start() marks the future as running before
    // anyone can await it.
    const auto promise = std::make_shared<QPromise<ProcessResult>>();
    QFuture<ProcessResult> future = promise->future();
    promise->start();
    // program, arguments and limit are copied into the lambda, so the thread never reads the
    // caller's references after they are gone.
    QThreadPool::globalInstance()->start([promise, program, arguments, limit] {
        // The result is added before finish(), so an awaiting coroutine that resumes on completion
        // always finds it.
        promise->addResult(runChildProcess(program, arguments, limit));
        promise->finish();
    });
    return future;
}

// The message that the time limit uses once it runs out names the limit itself, written out by
// secondsText.
TimeLimit limitOf(std::chrono::minutes duration) {
    return TimeLimit{
        .duration = duration,
        .expiredMessage = UpdateInstallerText::tr("The update installer did not finish within %1 seconds.")
                              .arg(secondsText(duration)),
    };
}

// The payload of the last line that starts with prefix; empty when there is none.
std::optional<QString> lastLine(const ProcessResult& result, const char* prefix) {
    // Empty lines are skipped so a trailing newline does not hide the last real line, and the
    // search runs from the end so a later line with the prefix wins: with prefix "X:" and output
    // "X: a\nX: b\n" the result is "b". A matching line with nothing after the prefix yields an
    // empty string rather than nullopt.
    const QStringList lines = result.outputText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        if (line->startsWith(QLatin1String(prefix))) {
            return line->mid(qsizetype(qstrlen(prefix))).trimmed();
        }
    }
    return std::nullopt;
}

// The checks run in a fixed order: time-out, then a child that never started, then the installer's
// own refusal line, then a non-zero status. Checking the refusal before the status lets the
// installer's sentence reach the user even though it also exits with an error.
void throwOnFailure(const ProcessResult& result) {
    if (result.timedOut()) {
        throw UpdateError(result.error);
    }
    if (result.status == ProcessResult::notStartedStatus) {
        throw UpdateError(
            UpdateInstallerText::tr("The update installer could not be started: %1").arg(result.error));
    }
    if (const std::optional<QString> refusal = lastLine(result, protocol::errorPrefix)) {
        throw UpdateError(*refusal);
    }
    // With no error text the message reads, for status 3, "The update installer failed (status
    // 3).".
    if (result.status != 0) {
        throw UpdateError(UpdateInstallerText::tr("The update installer failed (%1).")
                              .arg(result.error.isEmpty()
                                       ? UpdateInstallerText::tr("status %1").arg(result.status)
                                       : result.error));
    }
}

// The command comes first, followed by three option and value pairs; the base64 key holds only
// ASCII, so reading it as Latin-1 keeps every byte.
QStringList signedArchiveArguments(const char* command, const QString& archive, const QString& signature,
                                   const QByteArray& publicKey) {
    return {QLatin1String(command),
            option(protocol::archiveOption),
            archive,
            option(protocol::signatureOption),
            signature,
            option(protocol::publicKeyOption),
            QString::fromLatin1(publicKey)};
}

} // namespace

// An executable installer next to the application wins; otherwise the libexec path is returned
// unchecked, cleaned so that "/opt/k/bin" gives "/opt/k/libexec/kelvane/" followed by the program
// name.
QString UpdateInstaller::besideApplication(const QString& applicationFolder) {
    const QString beside = applicationFolder + QLatin1Char('/') + QLatin1String(protocol::programName);
    if (QFileInfo(beside).isExecutable()) {
        return beside;
    }
    return QDir::cleanPath(applicationFolder + QStringLiteral("/../libexec/kelvane/") +
                           QLatin1String(protocol::programName));
}

namespace {

// The coroutines below take only what they own; the arguments are put together before anything suspends.
QCoro::Task<> confirmVerified(QFuture<ProcessResult> running) {
    const ProcessResult result = co_await running;
    throwOnFailure(result);
    // A run that passed every failure check still counts as failed unless it printed the verified
    // line.
    if (!lastLine(result, protocol::verifiedLine)) {
        throw UpdateError(UpdateInstallerText::tr("The update installer gave no result."));
    }
}

QCoro::Task<QString> installedFolder(QFuture<ProcessResult> running) {
    const ProcessResult result = co_await running;
    throwOnFailure(result);
    const std::optional<QString> folder = lastLine(result, protocol::installedPrefix);
    // A missing or empty folder is treated as no answer, since the caller needs a real path to
    // switch to.
    if (!folder || folder->isEmpty()) {
        throw UpdateError(UpdateInstallerText::tr("The update installer gave no result."));
    }
    co_return *folder;
}

} // namespace

QCoro::Task<> UpdateInstaller::verify(const QString& archivePath, const QString& base64Signature,
                                      const QByteArray& base64PublicKey) const {
    // The child is started here, while this call runs, not when the returned task is first
    // awaited.
    return confirmVerified(startAside(
        program_,
        signedArchiveArguments(protocol::verifyCommand, archivePath, base64Signature, base64PublicKey),
        limitOf(verifyTimeLimit)));
}

QCoro::Task<QString> UpdateInstaller::install(const Installation& installation) const {
    QStringList arguments =
        signedArchiveArguments(protocol::installCommand, installation.archivePath,
                               installation.base64Signature, installation.base64PublicKey);
    // install takes the same signed-archive arguments as verify and appends the version, running
    // version, root and program options after them.
    arguments << option(protocol::versionOption) << installation.version
              << option(protocol::runningVersionOption) << installation.runningVersion
              << option(protocol::rootOption) << installation.root << option(protocol::programOption)
              << installation.programName;
    return installedFolder(startAside(program_, arguments, limitOf(installTimeLimit)));
}

} // namespace kelvane
