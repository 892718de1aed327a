#pragma once

#include <QString>
#include <QTextStream>

namespace kelvane::cli {

bool standardOutputIsTerminal();
bool standardInputIsTerminal();

// A one-line progress bar redrawn in place; only ever used when standard output is a terminal.
class ProgressBar {
public:
    explicit ProgressBar(QTextStream& out) : out_(out) {}
    ~ProgressBar() { finish(); }

    // bytesTotal below 1 shows the bytes received without a bar.
    void show(const QString& title, qint64 bytesReceived, qint64 bytesTotal);
    // Ends the line the bar was drawn on, if any.
    void finish();

private:
    QTextStream& out_;
    bool drawn_ = false;
};

QString formatBytes(qint64 bytes);

} // namespace kelvane::cli
