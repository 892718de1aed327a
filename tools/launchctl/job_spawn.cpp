/*
 * Forks a child that turns itself into the job. spawnJob builds the argument and environment
 * pointer arrays before fork, so the child only points environ at them and execs. In the child,
 * becomeJob resets signals, joins its own group, ties its life to the supervisor, and sets up the
 * working directory and streams. On any failure it reports through messageFd and exits with
 * spawnFailedStatus.
 */
#include "job_spawn.h"

#include "files.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace kelvane::launchctl {

namespace {

// What launchd gives every job before its own EnvironmentVariables; nothing of the caller's environment.
std::vector<std::string> environmentFor(const JobDefinition& job) {
    std::vector<std::pair<std::string, std::string>> variables{{"PATH", "/usr/bin:/bin:/usr/sbin:/sbin"}};
    // When the uid has no passwd entry, HOME, USER, LOGNAME and SHELL are left out.
    if (const passwd* user = ::getpwuid(::getuid())) {
        variables.emplace_back("HOME", user->pw_dir);
        variables.emplace_back("USER", user->pw_name);
        variables.emplace_back("LOGNAME", user->pw_name);
        variables.emplace_back("SHELL", user->pw_shell);
    }
    variables.emplace_back("XPC_SERVICE_NAME", job.label);
    // A named pair rather than a structured binding: clang 14, used for fuzzing, cannot capture one.
    for (const auto& added : job.environment) {
        // A job variable replaces any earlier one of the same name and moves to the end. For
        // example, a job PATH of /opt/bin removes the default PATH, and a later duplicate inside
        // the job replaces an earlier one.
        std::erase_if(variables, [&added](const auto& variable) { return variable.first == added.first; });
        variables.push_back(added);
    }
    std::vector<std::string> entries;
    for (const auto& [name, value] : variables) {
        entries.push_back(name + "=" + value);
    }
    return entries;
}

// The pointers borrow the strings' buffers, so the strings must outlive the result and must not be
// resized. The trailing null ends the array for execvp.
std::vector<char*> pointersTo(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& text : strings) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// Reports errno from the step that just failed. It uses _exit so the child runs none of the
// parent's atexit handlers and does not flush the parent's stdio buffers.
[[noreturn]] void failSpawn(int messageFd, const JobDefinition& job, const char* step) {
    const std::string message =
        job.label + ": could not start the job (" + step + "): " + std::strerror(errno) + "\n";
    writeAll(messageFd, message);
    ::_exit(spawnFailedStatus);
}

int openOutput(const std::string& path) {
    if (path.empty()) {
        return ::open("/dev/null", O_WRONLY);
    }
    // Log files are appended to and created with 0644, reduced by the umask of 022 set before.
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
}

[[noreturn]] void becomeJob(const JobDefinition& job, pid_t supervisor, int messageFd,
                            std::vector<char*>& arguments, std::vector<char*>& environment) {
    sigset_t none;
    // The child inherits the supervisor's signal mask and dispositions, so the mask is emptied and
    // SIGPIPE and SIGHUP go back to their defaults.
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    std::signal(SIGPIPE, SIG_DFL);
    std::signal(SIGHUP, SIG_DFL);
    ::setpgid(0, 0);
    // The job must not outlive a supervisor that is killed: nobody could stop it any more.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the supervisor died before prctl took effect, the death signal would never come, so the
    // parent is checked after setting it.
    if (::getppid() != supervisor) {
        ::_exit(spawnFailedStatus);
    }
    ::umask(022);
    if (::chdir(job.workingDirectory.c_str()) != 0) {
        failSpawn(messageFd, job, "WorkingDirectory");
    }
    const int input = ::open("/dev/null", O_RDONLY);
    if (input < 0) {
        failSpawn(messageFd, job, "/dev/null");
    }
    const int output = openOutput(job.standardOutPath);
    if (output < 0) {
        failSpawn(messageFd, job, "StandardOutPath");
    }
    const int error = openOutput(job.standardErrorPath);
    if (error < 0) {
        failSpawn(messageFd, job, "StandardErrorPath");
    }
    if (::dup2(input, STDIN_FILENO) < 0 || ::dup2(output, STDOUT_FILENO) < 0 ||
        ::dup2(error, STDERR_FILENO) < 0) {
        failSpawn(messageFd, job, "standard streams");
    }
    // Only descriptors above 2 are closed, so one that already landed on 0, 1 or 2 is not closed
    // after dup2.
    for (const int fd : {input, output, error}) {
        if (fd > STDERR_FILENO) {
            ::close(fd);
        }
    }
    // execvp looks the program up on the job's PATH, as launchd does for a bare name.
    environ = environment.data();
    ::execvp(job.program.c_str(), arguments.data());
    // Reached only when execvp returns, which means it failed.
    failSpawn(messageFd, job, job.program.c_str());
}

} // namespace

pid_t spawnJob(const JobDefinition& job, int messageFd) {
    // The strings are copied because pointersTo needs writable buffers while job is const.
    std::vector<std::string> argumentStrings = job.arguments;
    std::vector<std::string> environmentStrings = environmentFor(job);
    std::vector<char*> arguments = pointersTo(argumentStrings);
    std::vector<char*> environment = pointersTo(environmentStrings);
    const pid_t supervisor = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        becomeJob(job, supervisor, messageFd, arguments, environment);
    }
    // A failed fork returns -1 and leaves no child.
    if (pid > 0) {
        // Set from both sides, so the group exists before either of them goes on.
        ::setpgid(pid, pid);
    }
    return pid;
}

} // namespace kelvane::launchctl
