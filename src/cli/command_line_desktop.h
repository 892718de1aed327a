#pragma once

#include "platform/desktop.h"

#include <QCoreApplication>
#include <QTextStream>

namespace kelvane::cli {

// The desktop as the command line has it, often over SSH with no browser or file browser at hand: the
// folder choice is the folder named on the command line, and a web address is "opened" by printing it
// for the user to open wherever they have a browser. Files (an installer package) cannot be handed on.
class CommandLineDesktop : public Desktop {
public:
    CommandLineDesktop(QString folder, QTextStream& out) : folder_(std::move(folder)), out_(out) {}

    std::optional<QString> chooseFolder() override { return folder_; }
    void openFolder(const QString&) override {}
    bool openUrl(const QUrl& address) override {
        if (address.scheme() != QLatin1String("https") && address.scheme() != QLatin1String("http")) {
            return false;
        }
        out_ << QCoreApplication::translate("CommandLine", "Open this address in a browser: %1")
                    .arg(address.toString(QUrl::FullyEncoded))
             << '\n';
        out_.flush();
        return true;
    }

private:
    QString folder_;
    QTextStream& out_;
};

} // namespace kelvane::cli
