#pragma once

#include "support/event_wait.h"
#include "support/files.h"

#include <QByteArray>
#include <QMap>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <optional>
#include <sys/types.h>

namespace kelvane::testing {

struct LaunchctlResult {
    int status = -1; // -1 when the program crashed or did not finish
    QString output;
    QString error;
};

// A launchd job definition as the tests write it, in the real key spelling.
struct JobPlist {
    QString label;
    QStringList programArguments;
    QMap<QString, QString> environment;
    std::optional<bool> runAtLoad = true;
    std::optional<bool> keepAlive = true;
    std::optional<int> throttleInterval = 1;
    std::optional<int> exitTimeOut;
    QString workingDirectory;
    QString standardOutPath;
    QString standardErrorPath;

    QByteArray xml() const;
};

// The real background agent, the built Node.js runtime running server.mjs, as a job that serves on `port`
// and keeps its configuration and logs in `folder`. Nothing when kelvane_resources has not been built.
std::optional<JobPlist> realAgentJob(const QString& label, const QString& version, int port,
                                     const QString& folder);

// XML property list text around the given dictionary entries.
QByteArray plistXml(const QByteArray& dictionaryEntries);
// The same property list in binary form.
QByteArray binaryPlist(const QByteArray& xml);

// One private launchd domain: the launchctl stand-in with a state folder of its own, so no job of one test
// reaches another or the user's own jobs, and data and configuration folders of its own (in a folder whose
// name needs quoting), so no login entry reaches the user's. Every job it was asked about is booted out when
// it goes.
class LaunchdDomain {
public:
    LaunchdDomain();
    ~LaunchdDomain();
    LaunchdDomain(const LaunchdDomain&) = delete;
    LaunchdDomain& operator=(const LaunchdDomain&) = delete;

    LaunchctlResult run(const QStringList& arguments) const;
    // The environment launchctl runs with here, for tests that start it themselves.
    QProcessEnvironment environment() const;
    LaunchctlResult bootstrap(const QString& plistPath, const QString& label);
    LaunchctlResult bootout(const QString& label) const;
    LaunchctlResult print(const QString& label) const;

    QString domainTarget() const;
    QString serviceTarget(const QString& label) const;
    QString executable() const;
    QString stateFolder() const { return stateFolder_.path() + QStringLiteral("/kelvane-launchd"); }
    // The private XDG data and configuration homes, and the LaunchAgents folder in the data home.
    QString dataHome() const { return userFolders_.filePath(QStringLiteral("data")); }
    QString configHome() const { return userFolders_.filePath(QStringLiteral("config")); }
    QString launchAgentsFolder() const { return dataHome() + QStringLiteral("/LaunchAgents"); }
    // Sets, or with nothing removes, a variable of the environment launchctl runs with.
    void setVariable(const QString& name, const std::optional<QString>& value);
    // Makes sure `label` is booted out at the end even when the test never bootstraps it successfully.
    void bootOutAtEnd(const QString& label);

private:
    QTemporaryDir stateFolder_;
    QTemporaryDir userFolders_;
    QMap<QString, std::optional<QString>> variables_;
    QStringList labels_;
};

// Numbers from a `print` report; nothing when the line is missing.
std::optional<long> reportNumber(const QString& report, const QString& name);

// Gone, or a zombie nobody has reaped yet.
bool processGone(pid_t pid);

} // namespace kelvane::testing
