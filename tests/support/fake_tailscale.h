#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <optional>

namespace kelvane::testing {

// The Tailscale command-line double (tests/support/fake-tailscale, a Node.js script) installed as
// <temp>/bin/<name> through a symbolic link, with its state folder beside it. See the script for what
// each state file does.
class FakeTailscale {
public:
    explicit FakeTailscale(const QString& name = QStringLiteral("tailscale"));

    const QString& program() const { return program_; }
    QStringList candidates() const { return {program_}; }
    QString stateDirectory() const { return program_ + QStringLiteral(".state"); }

    // One of the fixture names (running, needs-login, no-state, stopped, logged-out), daemon-down (macOS's
    // words), daemon-down-linux or hang.
    void setStatus(const QString& word) const;
    // Printed verbatim by `status --json` in place of a fixture.
    void setStatusDocument(const QByteArray& bytes) const;
    void disableServe() const;
    // Serve was never turned on for the tailnet: `serve --bg` prints the address that turns it on, as the
    // real CLI does, and waits until it is killed.
    void leaveServeNotEnabled() const;

    struct Call {
        QStringList arguments;
        std::optional<QString> tailscaleBeCli; // the TAILSCALE_BE_CLI the double saw, if any
        friend bool operator==(const Call&, const Call&) = default;
    };
    QList<Call> calls() const;
    // The process id of each call, in the same order.
    QList<qint64> processIds() const;

private:
    QList<QJsonObject> logEntries() const;
    void writeState(const QString& name, const QByteArray& contents) const;

    QTemporaryDir directory_;
    QString program_;
};

} // namespace kelvane::testing
