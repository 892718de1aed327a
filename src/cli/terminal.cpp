/*
 * Small terminal helpers for the command line: checks whether standard output and input are
 * terminals, turns byte counts into text, and draws a progress bar on one line. Each show starts
 * with a carriage return, so it overwrites the previous drawing, and finish must end that line
 * before other output follows.
 */
#include "cli/terminal.h"

#include "app/download_progress.h"

#include <unistd.h>

namespace kelvane::cli {

bool standardOutputIsTerminal() {
    return isatty(STDOUT_FILENO) == 1;
}

bool standardInputIsTerminal() {
    return isatty(STDIN_FILENO) == 1;
}

QString formatBytes(qint64 bytes) {
    // Below one mebibyte the result is whole kilobytes, e.g. 2048 gives "2 KB". From there it is
    // megabytes with one decimal, e.g. 3670016 gives "3.5 MB".
    if (bytes < 1024 * 1024) {
        return QStringLiteral("%1 KB").arg(QString::number(static_cast<double>(bytes) / 1024.0, 'f', 0));
    }
    return QStringLiteral("%1 MB").arg(
        QString::number(static_cast<double>(bytes) / (1024.0 * 1024.0), 'f', 1));
}

void ProgressBar::show(const QString& title, qint64 bytesReceived, qint64 bytesTotal) {
    constexpr int width = 30;
    QString line = QStringLiteral("\r") + title + QLatin1Char(' ');
    if (const std::optional<int> filled = completedSteps(bytesReceived, bytesTotal, width)) {
        line += QLatin1Char('[') + QString(*filled, QLatin1Char('#')) +
                QString(width - *filled, QLatin1Char(' ')) +
                QStringLiteral("] %1% %2 of %3")
                    .arg(*completedSteps(bytesReceived, bytesTotal, 100))
                    .arg(formatBytes(bytesReceived), formatBytes(bytesTotal));
    } else {
        line += formatBytes(bytesReceived);
    }
    // The ANSI erase-to-end-of-line sequence clears whatever a longer previous drawing left
    // behind.
    out_ << line << QStringLiteral("\x1b[K");
    out_.flush();
    drawn_ = true;
}

void ProgressBar::finish() {
    if (drawn_) {
        out_ << '\n';
        out_.flush();
        drawn_ = false;
    }
}

} // namespace kelvane::cli
