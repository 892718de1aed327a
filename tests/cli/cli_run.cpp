/*
 * Launches the built kelvane-cli, from the build folder compiled in as KELVANE_BUILD_DIR, the way
 * a separate user would. Each CliUser owns a temporary folder holding a home and a runtime folder.
 * It also keeps a copy of the test's environment with HOME and XDG_RUNTIME_DIR pointed into that
 * folder. start() gives each child that environment and can wrap the command in unshare so that a
 * chosen folder replaces /usr/local/bin; finish() waits for the process and collects its output,
 * and run() is start() followed by finish(). The destructor asks the built launchctl to boot out
 * the agent in the user's gui domain.
 */
#include "cli_run.h"

#include <QDir>
#include <QProcess>
#include <unistd.h>

namespace kelvane::testing {

namespace {

const QString buildDir = QStringLiteral(KELVANE_BUILD_DIR);

} // namespace

// The order of the members matters. directory_ is declared before home_ and runtime_, so the
// temporary folder already exists when their paths are built from it.
CliUser::CliUser()
    : home_(directory_.path() + QStringLiteral("/home")), runtime_(directory_.path() + "/run") {
    QDir().mkpath(home_);
    QDir().mkpath(runtime_);
    // Owner-only read, write and execute (0700) on the runtime folder.
    QFile::setPermissions(runtime_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    environment_ = QProcessEnvironment::systemEnvironment();
    environment_.insert(QStringLiteral("HOME"), home_);
    environment_.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_);
    // With these unset, the CLI falls back to the standard folders under the private HOME instead
    // of the tester's own XDG folders.
    for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) {
        environment_.remove(QString::fromLatin1(name));
    }
    // A desktop user's graphical session, whether or not the test machine has one: the open-gallery script
    // refuses to start a browser opener without a display, and the tests' openers are fakes.
    environment_.insert(QStringLiteral("DISPLAY"), QStringLiteral(":0"));
}

void CliUser::leaveGraphicalSession() {
    environment_.remove(QStringLiteral("DISPLAY"));
    environment_.remove(QStringLiteral("WAYLAND_DISPLAY"));
}

// The destructor body runs before directory_ is destroyed, so the agent is stopped while its files
// still exist.
CliUser::~CliUser() {
    bootOutAgent();
}

CliOutcome CliUser::run(const QStringList& arguments, const std::optional<QString>& tailscaleFolder) const {
    const std::unique_ptr<QProcess> process = start(arguments, tailscaleFolder);
    return finish(*process);
}

// The process is returned still running. The caller must keep the pointer alive until finish(),
// because destroying a running QProcess kills it.
std::unique_ptr<QProcess> CliUser::start(const QStringList& arguments,
                                         const std::optional<QString>& tailscaleFolder) const {
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment_);
    const QString cli = buildDir + QStringLiteral("/kelvane-cli");
    if (tailscaleFolder) {
        // The inner sh gets "sh" as $0, the folder as $1, and the CLI with its arguments after
        // that. It bind-mounts $1 over /usr/local/bin, shifts $1 off, and execs the rest, so the
        // CLI runs inside the new namespace. Private propagation keeps the mount out of the host.
        // If the mount fails, && stops the chain and the CLI never runs.
        process->start(
            QStringLiteral("unshare"),
            QStringList{QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
                        QStringLiteral("sh"), QStringLiteral("-c"),
                        QStringLiteral("mount --bind \"$1\" /usr/local/bin && shift && exec \"$@\""),
                        QStringLiteral("sh"), *tailscaleFolder, cli} +
                arguments);
    } else {
        process->start(cli, arguments);
    }
    return process;
}

// A crash is reported as exit status -1. Output is read only after the wait, so whatever was
// buffered up to that point is returned.
CliOutcome CliUser::finish(QProcess& process) {
    // Install & Start may wait out a 20-attempt health check and a 40-second bootout.
    process.waitForFinished(180000);
    return {.exitStatus = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            .standardOutput = QString::fromUtf8(process.readAllStandardOutput()),
            .standardError = QString::fromUtf8(process.readAllStandardError())};
}

void CliUser::bootOutAgent() const {
    QProcess process;
    process.setProcessEnvironment(environment_);
    process.start(
        buildDir + QStringLiteral("/launchctl"),
        {QStringLiteral("bootout"), QStringLiteral("gui/%1/com.fennmoor.kelvane-agent").arg(::getuid())});
    process.waitForFinished(60000);
}

// Probes by attempting the same kind of private bind mount over /usr/local/bin that start() uses,
// with the system temp folder as the source; the mount ends when the probe exits. Success gives
// nullopt. A failure, a crash or a 30-second timeout gives a reason that includes the probe's
// standard error.
std::optional<QString> mountNamespaceUnavailableReason() {
    QProcess probe;
    probe.start(QStringLiteral("unshare"),
                {QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
                 QStringLiteral("mount"), QStringLiteral("--bind"), QDir::tempPath(),
                 QStringLiteral("/usr/local/bin")});
    if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit ||
        probe.exitCode() != 0) {
        return QStringLiteral("a private mount namespace is not available to this user (needs root): ") +
               QString::fromUtf8(probe.readAllStandardError()).trimmed();
    }
    return std::nullopt;
}

} // namespace kelvane::testing
