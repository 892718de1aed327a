#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <optional>

namespace kelvane::testing {

struct CliOutcome {
    int exitStatus = -1;
    QString standardOutput;
    QString standardError;
};

// The built kelvane-cli run as a user would: a private home, XDG folders inside it, and a private
// launchd domain (XDG_RUNTIME_DIR) for the launchctl stand-in.
class CliUser {
public:
    CliUser();
    ~CliUser();

    const QString& home() const { return home_; }
    QString dataFolder() const { return home_ + QStringLiteral("/.local/share/Kelvane"); }
    QString configFile() const { return dataFolder() + QStringLiteral("/gallery.config.json"); }

    // Runs the CLI. With `tailscaleFolder`, the run happens in a private mount namespace where that folder
    // is mounted over /usr/local/bin, one of the places the application looks for Tailscale.
    CliOutcome run(const QStringList& arguments,
                   const std::optional<QString>& tailscaleFolder = std::nullopt) const;

    // Starts the CLI the same way without waiting for it; finish() waits and collects what it printed.
    std::unique_ptr<QProcess> start(const QStringList& arguments,
                                    const std::optional<QString>& tailscaleFolder = std::nullopt) const;
    static CliOutcome finish(QProcess& process);
    // The following runs happen as over SSH, without a graphical display.
    void leaveGraphicalSession();

    // Stops the agent if one was started, so none outlives its test.
    void bootOutAgent() const;

private:
    QTemporaryDir directory_;
    QString home_;
    QString runtime_;
    QProcessEnvironment environment_;
};

// Whether this process may make a private mount namespace (root on these machines); the reason when not.
std::optional<QString> mountNamespaceUnavailableReason();

} // namespace kelvane::testing
