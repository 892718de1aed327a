#pragma once

#include "cli/terminal.h"
#include "updates/update_user_driver.h"

#include <QTextStream>
#include <optional>

namespace kelvane::cli {

// The updater's dialogs on a terminal: what was found is printed, and the two questions are asked on
// standard input when it is a terminal. `--yes` answers both with yes; without a terminal and without it,
// nothing is installed.
class TerminalUpdateUserDriver : public UpdateUserDriver {
public:
    // interactive: questions may be asked on standard input (both standard streams are a terminal).
    TerminalUpdateUserDriver(QTextStream& out, QTextStream& err, bool answerYes, bool interactive);

    QCoro::Task<bool> askToInstallUpdate(const UpdateItem& item) override;
    void showNoUpdateFound(const QString& currentVersion) override;
    void showDownloadProgress(qint64 bytesReceived, qint64 bytesTotal) override;
    QCoro::Task<bool> askToInstallAndRelaunch(const UpdateItem& item) override;
    void showUpdateError(const QString& message) override;
    void dismissUpdateInterface() override;

    // The last error shown, if any.
    const std::optional<QString>& shownError() const { return shownError_; }

private:
    QCoro::Task<bool> ask(const QString& question);

    QTextStream& out_;
    QTextStream& err_;
    bool answerYes_;
    bool interactive_;
    ProgressBar progress_;
    std::optional<QString> shownError_;
};

} // namespace kelvane::cli
