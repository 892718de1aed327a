/*
 * Runs one parsed command against the controller and turns the outcome into printed text and an
 * exit status. runCommand sets a terminal desktop and audience, ties controller signals to output
 * for the length of the call, and queues a single action: a refresh for read-only commands or a
 * launch otherwise, followed by the requested operation. A local event loop runs until the
 * controller reports that all actions have finished. Only then are the status, JSON or log tail
 * printed and the errors written to standard error.
 */
#include "cli/command_runner.h"

#include "app/companion_controller.h"
#include "cli/command_line_desktop.h"
#include "cli/status_report.h"
#include "cli/terminal.h"
#include "cli/update_check.h"
#include "updates/production_updater.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <memory>

namespace kelvane::cli {

namespace {

// Reads at most the last 64 KiB, so a large log costs a bounded read. A file that cannot be opened
// gives an empty list.
QStringList lastLines(const QString& path, int count) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    // The error log only grows; its tail is all that is shown.
    constexpr qint64 tailBytes = 64 * 1024;
    if (file.size() > tailBytes) {
        file.seek(file.size() - tailBytes);
    }
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // A trailing newline splits into a final empty string; dropping it keeps that string from
    // using up one of the count.
    if (!lines.isEmpty() && lines.back().isEmpty()) {
        lines.removeLast();
    }
    // Starting at max(0, size - count) keeps every line when there are fewer than count; 25 lines
    // with count 20 keep the last 20.
    return lines.mid(std::max<qsizetype>(0, lines.size() - count));
}

void printLogs(const CompanionController& controller, QTextStream& out) {
    const auto& layout = controller.layout();
    out << QCoreApplication::translate("CommandLine", "Logs folder: %1").arg(layout.logsDirectory()) << '\n'
        << QCoreApplication::translate("CommandLine", "Agent log: %1").arg(layout.agentLogFile()) << '\n'
        << QCoreApplication::translate("CommandLine", "Agent error log: %1").arg(layout.agentErrorLogFile())
        << '\n';
    const QStringList lines = lastLines(layout.agentErrorLogFile(), 20);
    if (lines.isEmpty()) {
        out << QCoreApplication::translate("CommandLine", "The error log is empty.") << '\n';
        return;
    }
    out << '\n' << QCoreApplication::translate("CommandLine", "Last lines of the error log:") << '\n';
    for (const QString& line : lines) {
        out << line << '\n';
    }
}

// Held by reference in the action, so the update check's outcome is still there when runCommand
// reads it after the loop.
struct CommandContext {
    TerminalUpdateUserDriver& updateDriver;
    UpdateCheckOutcome updateCheck;
};

// Runs after the start-up step. status and logs do nothing here because their output is printed
// after the loop. The folder commands are not awaited; their folder comes from the desktop that
// runCommand sets.
QCoro::Task<> runRequested(const Request& request, CompanionController& controller, CommandContext& context) {
    switch (request.command) {
    case Command::status:
    case Command::logs:
        co_return;
    case Command::start:
        co_await controller.performServiceAction();
        co_return;
    case Command::openGallery:
        co_await controller.openGallery(request.address);
        co_return;
    case Command::addMediaFolder:
        controller.chooseMediaFolder();
        co_return;
    case Command::setCookingFolder:
        controller.chooseCookingFolder();
        co_return;
    case Command::tailscale:
        co_await controller.manageTailscale();
        co_return;
    case Command::checkForUpdates:
        context.updateCheck = co_await checkForUpdates(
            controller, productionUpdaterFactory(context.updateDriver), context.updateDriver);
        co_return;
    }
}

bool onlyReads(Command command) {
    return command == Command::status || command == Command::logs;
}

// The other commands print only what they reported while running.
bool printsStatusAfterwards(Command command) {
    return command == Command::status || command == Command::start || command == Command::addMediaFolder ||
           command == Command::setCookingFolder;
}

} // namespace

int runCommand(const Request& request, CompanionController& controller, QTextStream& out, QTextStream& err) {
    // Checked once, so the download bar is shown only when output goes to a terminal.
    const bool terminal = standardOutputIsTerminal();
    CommandLineDesktop desktop(request.folder, out);
    controller.setDesktop(&desktop);
    controller.setAudience(Audience::terminal);
    // Every connection below ends with this command.
    const QObject scope;

    // Progress is for the commands that change something; the start-up check runs silently.
    bool started = false;
    const bool showsProgress =
        !request.json && request.command != Command::status && request.command != Command::logs;
    // started stays false through the start-up step, so that step's progress and text changes are
    // never printed.
    QObject::connect(&controller, &CompanionController::progressReported, &scope, [&](const QString& step) {
        if (started && showsProgress) {
            out << step << '\n';
            out.flush();
        }
    });
    const auto printText = [&](const QString& text) {
        if (started) {
            out << text << '\n';
            out.flush();
        }
    };
    // Only tailscale echoes summary and detail as they change.
    if (request.command == Command::tailscale) {
        QObject::connect(&controller, &CompanionController::summaryChanged, &scope,
                         [&] { printText(controller.summary()); });
        QObject::connect(&controller, &CompanionController::detailChanged, &scope,
                         [&] { printText(controller.detail()); });
    }
    auto progressBar = std::make_unique<ProgressBar>(out);
    if (terminal) {
        QObject::connect(&controller, &CompanionController::installerDownloadProgress, &scope,
                         [&](qint64 received, qint64 total) {
                             progressBar->show(QCoreApplication::translate("CommandLine", "Downloading"),
                                               received, total);
                         });
    }

    // Prompts only when both output and input are terminals; request.yes approves without asking.
    TerminalUpdateUserDriver updateDriver(out, err, request.yes, terminal && standardInputIsTerminal());
    CommandContext context{.updateDriver = updateDriver, .updateCheck = {}};
    // The action captures locals by reference, and the event loop below keeps this frame alive
    // until every action has finished.
    controller.startAction([&request, &started, &context](CompanionController& companion) -> QCoro::Task<> {
        const QPointer<CompanionController> self(&companion);
        // Commands that only look never change anything, not even an approved update's restart.
        if (onlyReads(request.command)) {
            co_await companion.refresh();
        } else {
            co_await companion.launch();
        }
        // The QPointer is null if the controller was destroyed during the await, and the command
        // is then skipped.
        if (!self) {
            co_return;
        }
        started = true;
        co_await runRequested(request, companion, context);
    });
    QEventLoop loop;
    QObject::connect(&controller, &CompanionController::actionsFinished, &loop, &QEventLoop::quit);
    loop.exec();
    progressBar->finish();
    // The desktop is a local of this call, so the controller is given null before it goes out of
    // scope.
    controller.setDesktop(nullptr);

    if (request.json) {
        out << QString::fromUtf8(statusJson(controller));
    } else if (request.command == Command::logs) {
        printLogs(controller, out);
    } else if (printsStatusAfterwards(request.command)) {
        // A blank line separates the command's own output from the report after it.
        if (request.command != Command::status) {
            out << '\n';
        }
        out << statusText(controller);
    }
    out.flush();

    // Nothing dismisses an alert here, so one that is still showing is one this command raised. Starting
    // succeeds only in one state; any other end says on standard error why, and what to do.
    const bool startFellShort =
        request.command == Command::start && controller.status() != CompanionStatus::running;
    if (controller.showingError() || startFellShort) {
        if (controller.showingError()) {
            err << controller.errorMessage() << '\n';
        }
        if (startFellShort) {
            err << controller.summary() << '\n' << controller.detail() << '\n';
        }
        err.flush();
        return exitControllerError;
    }
    // An update failure counts only when the controller showed no error. Its message is printed
    // only if it has not been reported already.
    if (context.updateCheck.failed) {
        if (context.updateCheck.unreportedError) {
            err << *context.updateCheck.unreportedError << '\n';
            err.flush();
        }
        return exitControllerError;
    }
    return exitSuccess;
}

} // namespace kelvane::cli
