#include "supervisor_launch.h"

#include "files.h"
#include "supervisor.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kelvane::launchctl {

namespace {

// Generous: a loaded machine or a sanitizer build may take a while to start the job.
constexpr int readyTimeoutMilliseconds = 30'000;

std::string ownExecutable() {
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

[[noreturn]] void execSupervisor(const std::string& executable, int lockFd, int readyFd,
                                 const JobFiles& files, const std::string& label,
                                 const std::string& definitionPath) {
    // Out of the way of the numbers they are about to be moved to.
    const int lock = ::fcntl(lockFd, F_DUPFD, 10);
    const int ready = ::fcntl(readyFd, F_DUPFD, 10);
    const int null = ::open("/dev/null", O_RDWR);
    const int log = ::open(files.supervisorLog.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW, 0600);
    if (lock < 0 || ready < 0 || null < 0) {
        ::_exit(127);
    }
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

bool waitForReady(int fd) {
    pollfd ready{.fd = fd, .events = POLLIN, .revents = 0};
    int result = 0;
    while ((result = ::poll(&ready, 1, readyTimeoutMilliseconds)) < 0 && errno == EINTR) {
    }
    char byte = 0;
    return result == 1 && ::read(fd, &byte, 1) == 1;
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
    return waitForReady(readEnd.get());
}

} // namespace kelvane::launchctl
