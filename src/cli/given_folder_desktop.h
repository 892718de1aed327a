#pragma once

#include "platform/desktop.h"

namespace kelvane::cli {

// The command line's answer to the folder-choice dialog: the folder named on the command line. Opening a
// folder in a file browser means nothing here.
class GivenFolderDesktop : public Desktop {
public:
    explicit GivenFolderDesktop(QString folder) : folder_(std::move(folder)) {}

    std::optional<QString> chooseFolder() override { return folder_; }
    void openFolder(const QString&) override {}
    // There is no desktop to hand anything to; the messages that follow a refusal name the address.
    bool openUrl(const QUrl&) override { return false; }

private:
    QString folder_;
};

} // namespace kelvane::cli
