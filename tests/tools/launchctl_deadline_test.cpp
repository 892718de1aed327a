// The launchctl stand-in's commands end within their deadlines when a supervisor stalls, and leave the job
// either loaded or not, never half of each. Each case waits out a real deadline of 10 to 30 seconds.
#include "launchctl_harness.h"

#include <QDir>
#include <QProcess>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvane::testing {
namespace {

const QString label = QStringLiteral("com.example.stalled");

// Processes whose command line holds the supervisor subcommand for `label`.
int supervisorsOf(const QString& jobLabel) {
    int count = 0;
    const QStringList processes = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& process : processes) {
        const QList<QByteArray> words = readFile(QStringLiteral("/proc/%1/cmdline").arg(process)).split('\0');
        if (words.size() > 2 && words[1] == "__supervise" && words[2] == jobLabel.toUtf8()) {
            ++count;
        }
    }
    return count;
}

class StalledSupervisor : public ::testing::Test {
protected:
    StalledSupervisor() {
        QDir().mkpath(launchd.stateFolder());
        ::chmod(launchd.stateFolder().toLocal8Bit().constData(), 0700);
    }

    ~StalledSupervisor() override {
        if (lockFd_ >= 0) {
            ::close(lockFd_);
        }
    }

    QString jobFile(const char* suffix) const { return launchd.stateFolder() + "/" + label + suffix; }

    QString definition(const JobPlist& job) const {
        const QString path = work.filePath(QStringLiteral("job.plist"));
        writeFile(path, job.xml());
        return path;
    }

    static JobPlist sleeper() {
        JobPlist job;
        job.label = label;
        job.programArguments = {QStringLiteral("/bin/sleep"), QStringLiteral("600")};
        return job;
    }

    // Holds the job's lock as its supervisor would, so that the job counts as loaded.
    void holdLock() {
        lockFd_ = ::open(jobFile(".lock").toLocal8Bit().constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(lockFd_, 0);
        struct flock range {};
        range.l_type = F_WRLCK;
        range.l_whence = SEEK_SET;
        ASSERT_EQ(::fcntl(lockFd_, F_OFD_SETLK, &range), 0);
    }

    QTemporaryDir work;
    LaunchdDomain launchd;
    int lockFd_ = -1;
};

TEST_F(StalledSupervisor, BootstrapThatTimesOutStopsItAndLetsALaterBootstrapLoad) {
    // The supervisor opens its log, this named pipe that nobody ever reads, before it says it is ready.
    const QByteArray pipe = jobFile(".supervisor.log").toLocal8Bit();
    ASSERT_EQ(::mkfifo(pipe.constData(), 0600), 0);

    const LaunchctlResult stalled = launchd.bootstrap(definition(sleeper()), label);

    EXPECT_EQ(stalled.status, 5);
    EXPECT_EQ(stalled.error, QStringLiteral("Bootstrap failed: 5: Input/output error\n"));
    EXPECT_EQ(launchd.print(label).status, 113);
    EXPECT_EQ(supervisorsOf(label), 0);

    ASSERT_EQ(::unlink(pipe.constData()), 0);
    const LaunchctlResult loaded = launchd.bootstrap(definition(sleeper()), label);
    EXPECT_EQ(loaded.status, 0) << loaded.error.toStdString();
    EXPECT_TRUE(launchd.print(label).output.contains(QStringLiteral("\tstate = running\n")));
    EXPECT_EQ(supervisorsOf(label), 1);
}

TEST_F(StalledSupervisor, BootoutGivesUpWhenTheStateNamesNoSupervisor) {
    writeFile(jobFile(".state"), "pid=0\nruns=0\n");
    holdLock();

    const LaunchctlResult result = launchd.bootout(label);

    EXPECT_EQ(result.status, 36);
    EXPECT_EQ(result.error, QStringLiteral("Boot-out failed: 36: Operation now in progress\n"));
    ::close(std::exchange(lockFd_, -1));
    EXPECT_EQ(launchd.bootout(label).status, 3);
}

TEST_F(StalledSupervisor, BootoutGivesUpWhenTheSupervisorDoesNotStopWithinExitTimeOut) {
    // A supervisor that ignores the request to stop, for a job that allows one second to exit.
    QProcess deaf;
    deaf.start(QStringLiteral("/bin/sh"),
               {QStringLiteral("-c"), QStringLiteral("trap '' TERM; exec sleep 600")});
    ASSERT_TRUE(deaf.waitForStarted());
    JobPlist job = sleeper();
    job.exitTimeOut = 1;
    writeFile(jobFile(".plist"), job.xml());
    writeFile(jobFile(".state"),
              QStringLiteral("supervisor=%1\npid=0\nruns=1\n").arg(deaf.processId()).toUtf8());
    holdLock();

    const LaunchctlResult result = launchd.bootout(label);

    EXPECT_EQ(result.status, 36);
    EXPECT_EQ(result.error, QStringLiteral("Boot-out failed: 36: Operation now in progress\n"));
    EXPECT_EQ(deaf.state(), QProcess::Running);
    deaf.kill();
    deaf.waitForFinished();
}

} // namespace
} // namespace kelvane::testing
