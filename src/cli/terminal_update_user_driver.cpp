/*
 * Answers the updater's prompts on a terminal. Both questions go through ask: with answerYes it
 * says yes at once; when not interactive it prints how to install with --yes and says no;
 * otherwise it reads one line from standard input. The progress bar is drawn only when
 * interactive, and it is finished before any later message, so text never lands on the bar's line.
 * The last error printed is kept for the update check to compare against.
 */
#include "cli/terminal_update_user_driver.h"

#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <QSocketNotifier>
#include <unistd.h>

namespace kelvane::cli {

namespace {

// One line from standard input without blocking the event loop; nothing at end of input.
QCoro::Task<std::optional<QString>> readLine() {
    // The notifier wakes the coroutine when standard input is readable, so the event loop keeps
    // running while the user types.
    QSocketNotifier notifier(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray line;
    while (true) {
        co_await qCoro(&notifier, &QSocketNotifier::activated);
        char byte = 0;
        // Reading one byte at a time means nothing after the newline is taken from standard input.
        const ssize_t count = ::read(STDIN_FILENO, &byte, 1);
        if (count <= 0) {
            // At end of input or on a read error, a partial line is still returned; an empty one
            // gives nothing.
            co_return line.isEmpty() ? std::nullopt : std::optional<QString>(QString::fromUtf8(line));
        }
        if (byte == '\n') {
            co_return QString::fromUtf8(line);
        }
        line += byte;
    }
}

} // namespace

TerminalUpdateUserDriver::TerminalUpdateUserDriver(QTextStream& out, QTextStream& err, bool answerYes,
                                                   bool interactive)
    : out_(out), err_(err), answerYes_(answerYes), interactive_(interactive), progress_(out) {}

QCoro::Task<bool> TerminalUpdateUserDriver::ask(const QString& question) {
    if (answerYes_) {
        co_return true;
    }
    if (!interactive_) {
        out_ << QCoreApplication::translate("TerminalUpdateUserDriver",
                                            "Run kelvane-cli check-for-updates --yes to install it.")
             << '\n';
        out_.flush();
        co_return false;
    }
    out_ << question << " [y/N] ";
    out_.flush();
    const std::optional<QString> answer = co_await readLine();
    // Only "y" or "yes" count as yes, in any case and with surrounding blanks trimmed. End of
    // input, an empty line or anything else is no.
    co_return answer && (answer->trimmed().compare(QStringLiteral("y"), Qt::CaseInsensitive) == 0 ||
                         answer->trimmed().compare(QStringLiteral("yes"), Qt::CaseInsensitive) == 0);
}

QCoro::Task<bool> TerminalUpdateUserDriver::askToInstallUpdate(const UpdateItem& item) {
    out_ << QCoreApplication::translate("TerminalUpdateUserDriver", "Kelvane %1 is available.")
                .arg(item.displayVersion)
         << '\n';
    // The notes text wins over the address; the address is printed only when the text is blank.
    if (!item.releaseNotesText.trimmed().isEmpty()) {
        out_ << item.releaseNotesText.trimmed() << '\n';
    } else if (!item.releaseNotesAddress.isEmpty()) {
        out_ << QCoreApplication::translate("TerminalUpdateUserDriver", "Release notes: %1")
                    .arg(item.releaseNotesAddress.toString())
             << '\n';
    }
    out_.flush();
    co_return co_await ask(QCoreApplication::translate("TerminalUpdateUserDriver", "Install the update?"));
}

void TerminalUpdateUserDriver::showNoUpdateFound(const QString& currentVersion) {
    out_ << QCoreApplication::translate("TerminalUpdateUserDriver",
                                        "Kelvane %1 is the newest version available.")
                .arg(currentVersion)
         << '\n';
    out_.flush();
}

void TerminalUpdateUserDriver::showDownloadProgress(qint64 bytesReceived, qint64 bytesTotal) {
    if (interactive_) {
        progress_.show(QCoreApplication::translate("TerminalUpdateUserDriver", "Downloading the update"),
                       bytesReceived, bytesTotal);
    }
}

QCoro::Task<bool> TerminalUpdateUserDriver::askToInstallAndRelaunch(const UpdateItem& item) {
    // Ends the download bar's line before this message is printed.
    progress_.finish();
    out_ << QCoreApplication::translate("TerminalUpdateUserDriver", "Kelvane %1 is downloaded and verified.")
                .arg(item.displayVersion)
         << '\n';
    out_.flush();
    co_return co_await ask(
        QCoreApplication::translate("TerminalUpdateUserDriver", "Install and relaunch now?"));
}

void TerminalUpdateUserDriver::showUpdateError(const QString& message) {
    progress_.finish();
    err_ << message << '\n';
    err_.flush();
    // Kept so the caller can tell whether this error was already printed.
    shownError_ = message;
}

void TerminalUpdateUserDriver::dismissUpdateInterface() {
    progress_.finish();
}

} // namespace kelvane::cli
