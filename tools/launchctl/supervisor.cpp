/*
 * Runs as the detached supervisor of one job. It first checks that it holds the job's lock and the
 * ready pipe. It then blocks SIGCHLD and SIGTERM, reads the bootstrapped definition and hands it
 * to a Supervisor. The run loop waits synchronously for those signals or for a restart or kill
 * deadline, reaps ended children, writes each change to the state file and restarts the job as its
 * definition says. SIGTERM begins a stop, and once the job has ended the loop returns after
 * removing the state and definition files.
 */
#include "supervisor.h"

#include "commands.h"
#include "files.h"
#include "job_definition.h"
#include "job_lock.h"
#include "job_spawn.h"
#include "job_state.h"
#include "state_folder.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kelvane::launchctl {

namespace {

using Clock = std::chrono::steady_clock;

// state_.pid is nonzero exactly while a spawned job process has not been reaped, and stopping_
// never turns back off. Which deadline is live depends on stopping_: restartAt_ before a stop,
// killAt_ after one.
class Supervisor {
public:
    Supervisor(JobDefinition job, JobFiles files, std::string definitionPath)
        : job_(std::move(job)), files_(std::move(files)) {
        state_.supervisor = ::getpid();
        state_.definitionPath = std::move(definitionPath);
    }

    int run(int readyFd) {
        // Spawn failures go to the supervisor's log; a child that has already redirected its standard error
        // still has this copy until exec succeeds.
        messageFd_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
        // Without a first state file the supervisor gives up before writing the ready byte, so the
        // waiting bootstrap sees end of file instead.
        if (!saveState()) {
            return 1;
        }
        if (job_.startsAtLoad()) {
            start();
        }
        // The byte follows any start-at-load spawn, so bootstrap returns only after that job was
        // spawned or scheduled for a retry.
        writeAll(readyFd, "1");
        ::close(readyFd);
        // The loop ends only after a stop was requested and no job process remains. Without a
        // SIGTERM it never ends.
        while (!(stopping_ && state_.pid == 0)) {
            waitForEvent();
        }
        ::unlink(files_.state.c_str());
        ::unlink(files_.definition.c_str());
        return 0;
    }

private:
    void start() {
        restartAt_.reset();
        lastStart_ = Clock::now();
        const pid_t pid = spawnJob(job_, messageFd_ >= 0 ? messageFd_ : STDERR_FILENO);
        if (pid < 0) {
            // Not even a process: retry as if the job had failed at once.
            restartAt_ = lastStart_ + throttle();
            return;
        }
        state_.pid = pid;
        ++state_.runs;
        saveState();
    }

    std::chrono::seconds throttle() const {
        // Zero would let a job that fails at once restart in a tight loop.
        return std::max(job_.throttleInterval, std::chrono::seconds(1));
    }

    void waitForEvent() {
        sigset_t signals;
        sigemptyset(&signals);
        sigaddset(&signals, SIGCHLD);
        sigaddset(&signals, SIGTERM);
        const std::optional<Clock::time_point> deadline = nextDeadline();
        int signal = 0;
        if (deadline) {
            // A deadline already past gives a zero timeout, so the call only polls. For example,
            // 1.25 s left becomes tv_sec 1 and tv_nsec 250000000.
            const auto wait = std::max(*deadline - Clock::now(), Clock::duration::zero());
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait);
            const timespec timeout{
                .tv_sec = static_cast<time_t>(seconds.count()),
                .tv_nsec = static_cast<long>(std::chrono::nanoseconds(wait - seconds).count()),
            };
            // On timeout or interruption the result is -1, which is not SIGTERM, so control falls
            // through to reaping and the deadline checks.
            signal = ::sigtimedwait(&signals, nullptr, &timeout);
        } else {
            signal = ::sigwaitinfo(&signals, nullptr);
        }
        if (signal == SIGTERM) {
            beginStop();
        }
        // Signals of one kind merge, so every wake-up reaps whatever has ended.
        reapChildren();
        handleDeadlines();
    }

    std::optional<Clock::time_point> nextDeadline() const { return stopping_ ? killAt_ : restartAt_; }

    void reapChildren() {
        int status = 0;
        pid_t pid = 0;
        // waitpid(-1, WNOHANG) collects every ended child, not only the job, and only the job's
        // own pid changes the state.
        while ((pid = ::waitpid(-1, &status, WNOHANG)) > 0) {
            if (pid == state_.pid) {
                jobEnded(status);
            }
        }
    }

    void jobEnded(int status) {
        // The ended job's pid is passed to killpg as a process group id, so the group is killed
        // after the pid is cleared.
        const pid_t group = state_.pid;
        state_.pid = 0;
        state_.lastExitCode.reset();
        state_.lastSignal.reset();
        if (WIFSIGNALED(status)) {
            state_.lastSignal = WTERMSIG(status);
        } else {
            state_.lastExitCode = WEXITSTATUS(status);
        }
        // As launchd does, what the job left behind in its process group goes with it.
        ::killpg(group, SIGKILL);
        killAt_.reset();
        const bool succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (!stopping_ && job_.restartsAfter(succeeded)) {
            // The throttle counts from the previous start, not from the exit. With a 10 s
            // interval, a job that ran 3 s restarts 7 s after ending, and one that ran 12 s
            // restarts at once.
            restartAt_ = std::max(Clock::now(), lastStart_ + throttle());
        }
        saveState();
    }

    // A second SIGTERM changes nothing. With no job running, the loop condition ends the run at
    // its next check.
    void beginStop() {
        if (stopping_) {
            return;
        }
        stopping_ = true;
        restartAt_.reset();
        if (state_.pid == 0) {
            return;
        }
        ::killpg(state_.pid, SIGTERM);
        // An ExitTimeOut of zero sets no kill deadline, so the supervisor waits for the job to end
        // on SIGTERM alone.
        if (job_.exitTimeOut.count() > 0) {
            killAt_ = Clock::now() + job_.exitTimeOut;
        }
    }

    void handleDeadlines() {
        const Clock::time_point now = Clock::now();
        // The pid check skips SIGKILL when the job already ended before the deadline.
        if (stopping_ && killAt_ && now >= *killAt_ && state_.pid != 0) {
            ::killpg(state_.pid, SIGKILL);
            killAt_.reset();
        }
        if (!stopping_ && restartAt_ && now >= *restartAt_) {
            start();
        }
    }

    bool saveState() { return writeJobState(files_.state, state_); }

    JobDefinition job_;
    JobFiles files_;
    JobState state_;
    int messageFd_ = -1;
    bool stopping_ = false;
    Clock::time_point lastStart_;
    std::optional<Clock::time_point> restartAt_;
    std::optional<Clock::time_point> killAt_;
};

// Compares device and inode, so a descriptor open on a file that was since replaced at that path
// does not match.
bool sameFile(int fd, const std::string& path) {
    struct stat open {};
    struct stat named {};
    return ::fstat(fd, &open) == 0 && ::stat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino;
}

} // namespace

int runSupervisor(const std::string& label, const std::string& definitionPath) {
    // A label that cannot become a file name ends here with the usage status, like a missing lock
    // or ready descriptor.
    const std::optional<JobFiles> files = jobFiles(stateFolderPath(), label);
    // Started by hand rather than by bootstrap, it would not hold the job's lock: one supervisor per label.
    if (!files || !sameFile(supervisorLockFd, files->lock) || !takeLock(supervisorLockFd) ||
        ::fcntl(supervisorReadyFd, F_GETFD) < 0) {
        return usageStatus;
    }
    ::fcntl(supervisorLockFd, F_SETFD, FD_CLOEXEC);
    ::fcntl(supervisorReadyFd, F_SETFD, FD_CLOEXEC);
    ::chdir("/");
    // Dispositions survive exec: an ignored SIGCHLD inherited from the caller would reap jobs behind our
    // back.
    std::signal(SIGCHLD, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGHUP, SIG_IGN);
    sigset_t handled;
    sigemptyset(&handled);
    sigaddset(&handled, SIGCHLD);
    sigaddset(&handled, SIGTERM);
    ::sigprocmask(SIG_BLOCK, &handled, nullptr);

    const std::optional<std::string> bytes = readSmallFile(files->definition);
    std::optional<JobDefinition> job = bytes ? parseJobDefinition(*bytes) : std::nullopt;
    // A definition whose label differs from the one given on the command line is refused.
    if (!job || job->label != label) {
        return 1;
    }
    Supervisor supervisor(std::move(*job), *files, definitionPath);
    return supervisor.run(supervisorReadyFd);
}

} // namespace kelvane::launchctl
