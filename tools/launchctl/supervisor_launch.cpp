#include "supervisor_launch.h"

#include "files.h"
#include "job_state.h"
#include "own_executable.h"
#include "supervisor.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kelvane::launchctl {

namespace {

using Clock = std::chrono::steady_clock;

// Generous: a loaded machine or a sanitizer build may take a while to start the job.
constexpr auto readyTimeout = std::chrono::seconds(30);
// A killed process is gone within moments; this only guards against waiting for ever.
constexpr auto killedExitTimeout = std::chrono::seconds(5);

// Called directly: glibc 2.36 declares its wrappers without C linkage for C++.
int openProcess(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0U));
}

bool killProcess(int processFd) {
    return ::syscall(SYS_pidfd_send_signal, processFd, SIGKILL, nullptr, 0U) == 0;
}

int millisecondsUntil(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, INT_MAX));
}

// The supervisor's side of the pipe: its pid, written just before exec, then one byte once the job is
// loaded. End of file before that byte means it has gone.
class ReadyPipe {
public:
    enum class Outcome { ready, gone, stalled };

    explicit ReadyPipe(int fd) : fd_(fd) {}

    Outcome waitUntil(Clock::time_point deadline) {
        while (received_.size() < messageSize) {
            pollfd readable{.fd = fd_, .events = POLLIN, .revents = 0};
            const int polled = ::poll(&readable, 1, millisecondsUntil(deadline));
            if (polled < 0 && errno == EINTR) {
                continue;
            }
            if (polled <= 0) {
                return Outcome::stalled;
            }
            char buffer[messageSize];
            const ssize_t count = ::read(fd_, buffer, messageSize - received_.size());
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count <= 0) {
                return Outcome::gone;
            }
            received_.append(buffer, static_cast<std::size_t>(count));
        }
        return Outcome::ready;
    }

    // Zero until the supervisor has written it.
    pid_t supervisor() const {
        pid_t pid = 0;
        if (received_.size() >= sizeof pid) {
            std::memcpy(&pid, received_.data(), sizeof pid);
        }
        return pid;
    }

private:
    static constexpr std::size_t messageSize = sizeof(pid_t) + 1;

    int fd_;
    std::string received_;
};

// A supervisor that never said the job is loaded must not keep it loaded: it is killed, and a job it may
// already have started goes with it. Its open end of the pipe shows that its pid still names it when the
// pidfd is taken.
bool stopStalledSupervisor(ReadyPipe& pipe, const JobFiles& files) {
    const FileDescriptor process(openProcess(pipe.supervisor()));
    switch (pipe.waitUntil(Clock::now())) {
    case ReadyPipe::Outcome::ready:
        return true;
    case ReadyPipe::Outcome::gone:
        return false;
    case ReadyPipe::Outcome::stalled:
        break;
    }
    if (process.valid() && killProcess(process.get())) {
        pollfd exited{.fd = process.get(), .events = POLLIN, .revents = 0};
        const Clock::time_point deadline = Clock::now() + killedExitTimeout;
        while (::poll(&exited, 1, millisecondsUntil(deadline)) < 0 && errno == EINTR) {
        }
    }
    if (const std::optional<JobState> state = readJobState(files.state); state && state->pid > 0) {
        ::killpg(state->pid, SIGKILL);
    }
    return false;
}

[[noreturn]] void execSupervisor(const std::string& executable, int lockFd, int readyFd,
                                 const JobFiles& files, const std::string& label,
                                 const std::string& definitionPath) {
    // Out of the way of the numbers they are about to be moved to.
    const int lock = ::fcntl(lockFd, F_DUPFD, 10);
    const int ready = ::fcntl(readyFd, F_DUPFD, 10);
    const int null = ::open("/dev/null", O_RDWR);
    const pid_t self = ::getpid();
    if (lock < 0 || ready < 0 || null < 0 ||
        !writeAll(ready, std::string_view(reinterpret_cast<const char*>(&self), sizeof self))) {
        ::_exit(127);
    }
    // Only once the caller knows who to stop: opening the log may take any time.
    const int log = ::open(files.supervisorLog.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW, 0600);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(log >= 0 ? log : null, STDERR_FILENO);
    ::dup2(lock, supervisorLockFd);
    ::dup2(ready, supervisorReadyFd);
    ::close_range(supervisorReadyFd + 1, ~0U, 0);
    const char* arguments[] = {executable.c_str(), supervisorCommand, label.c_str(), definitionPath.c_str(),
                               nullptr};
    ::execv(executable.c_str(), const_cast<char* const*>(arguments));
    ::_exit(127);
}

} // namespace

bool launchSupervisor(int lockFd, const JobFiles& files, const std::string& label,
                      const std::string& definitionPath) {
    const std::string executable = ownExecutable();
    int pipeEnds[2];
    if (executable.empty() || ::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        return false;
    }
    const FileDescriptor readEnd(pipeEnds[0]);
    FileDescriptor writeEnd(pipeEnds[1]);
    // Fork twice: the supervisor is then nobody's child here and, in a session of its own, keeps running
    // when the caller's terminal or process group goes away.
    const pid_t child = ::fork();
    if (child < 0) {
        return false;
    }
    if (child == 0) {
        if (::setsid() < 0) {
            ::_exit(1);
        }
        const pid_t grandchild = ::fork();
        if (grandchild == 0) {
            execSupervisor(executable, lockFd, writeEnd.get(), files, label, definitionPath);
        }
        ::_exit(grandchild > 0 ? 0 : 1);
    }
    writeEnd = FileDescriptor();
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return false;
    }
    ReadyPipe pipe(readEnd.get());
    switch (pipe.waitUntil(Clock::now() + readyTimeout)) {
    case ReadyPipe::Outcome::ready:
        return true;
    case ReadyPipe::Outcome::gone:
        return false;
    case ReadyPipe::Outcome::stalled:
        break;
    }
    return pipe.supervisor() > 0 && stopStalledSupervisor(pipe, files);
}

} // namespace kelvane::launchctl
