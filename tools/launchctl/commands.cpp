#include "commands.h"

#include "files.h"
#include "job_definition.h"
#include "job_lock.h"
#include "job_state.h"
#include "loaded_jobs.h"
#include "login_entry.h"
#include "own_executable.h"
#include "print_report.h"
#include "processes.h"
#include "state_folder.h"
#include "supervisor_launch.h"
#include "targets.h"
#include "user_folders.h"

#include <chrono>
#include <climits>
#include <csignal>
#include <iostream>
#include <thread>
#include <unistd.h>
#include <variant>

namespace kelvane::launchctl {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int bootstrapFailedStatus = 5;
constexpr int noSuchProcessStatus = 3;
constexpr int inProgressStatus = 36;
constexpr int notFoundStatus = 113;
constexpr auto pollInterval = std::chrono::milliseconds(10);
// How long bootout waits for a supervisor that is still starting to say who it is; as long as bootstrap
// waits for it to load the job.
constexpr auto supervisorStartDeadline = std::chrono::seconds(30);
// Beyond the job's ExitTimeOut, after which the supervisor kills it, for reaping it and letting go.
constexpr auto supervisorStopMargin = std::chrono::seconds(10);

int usage(const char* line) {
    std::cerr << "Usage: launchctl " << line << "\n";
    return usageStatus;
}

int unrecognizedTarget(const char* line) {
    std::cerr << "Unrecognized target specifier.\n";
    return usage(line);
}

int bootstrapFailed() {
    std::cerr << "Bootstrap failed: 5: Input/output error\n";
    return bootstrapFailedStatus;
}

int bootoutFailed() {
    std::cerr << "Boot-out failed: 3: No such process\n";
    return noSuchProcessStatus;
}

// The job is still loaded: its supervisor did not say who it is, or did not stop, in time.
int bootoutUnfinished() {
    std::cerr << "Boot-out failed: 36: Operation now in progress\n";
    return inProgressStatus;
}

// The lock file of a loaded job, or nothing when the job is not loaded.
std::optional<FileDescriptor> loadedJobLock(const JobFiles& files) {
    FileDescriptor lock = openLockFile(files.lock, false);
    if (!lock.valid() || !lockHeldElsewhere(lock.get())) {
        return std::nullopt;
    }
    return lock;
}

std::optional<JobFiles> existingJobFiles(const std::string& label) {
    const std::string folder = stateFolderPath();
    if (!stateFolderIsTrusted(folder)) {
        return std::nullopt;
    }
    return jobFiles(folder, label);
}

// launchd reports the definition's path as an absolute one.
std::string absolutePath(const std::string& path) {
    if (path.starts_with('/')) {
        return path;
    }
    char folder[PATH_MAX];
    return ::getcwd(folder, sizeof folder) != nullptr ? std::string(folder) + "/" + path : path;
}

pid_t waitForSupervisorPid(const JobFiles& files, int lockFd) {
    const auto deadline = Clock::now() + supervisorStartDeadline;
    while (lockHeldElsewhere(lockFd) && Clock::now() < deadline) {
        if (const std::optional<JobState> state = readJobState(files.state); state && state->supervisor > 0) {
            return state->supervisor;
        }
        std::this_thread::sleep_for(pollInterval);
    }
    return 0;
}

// False when the lock is still held at the deadline; no deadline waits for as long as it takes.
bool waitForRelease(int lockFd, std::optional<Clock::time_point> deadline) {
    while (lockHeldElsewhere(lockFd)) {
        if (deadline && Clock::now() >= *deadline) {
            return false;
        }
        std::this_thread::sleep_for(pollInterval);
    }
    return true;
}

// launchd waits for ever for a job whose ExitTimeOut is zero, and so does bootout then.
std::optional<Clock::time_point> stopDeadline(const JobFiles& files) {
    const std::optional<std::string> bytes = readSmallFile(files.definition);
    const std::optional<JobDefinition> job = bytes ? parseJobDefinition(*bytes) : std::nullopt;
    const std::chrono::seconds exitTimeOut = job ? job->exitTimeOut : JobDefinition().exitTimeOut;
    if (exitTimeOut.count() == 0) {
        return std::nullopt;
    }
    return Clock::now() + exitTimeOut + supervisorStopMargin;
}

// What bootout and print both start from: the one service target they name and, when that job is loaded,
// its files and lock.
struct LoadedService {
    ServiceTarget target;
    std::optional<JobFiles> files;
    std::optional<FileDescriptor> lock; // absent when the job is not loaded
};

std::variant<LoadedService, int> findService(const std::vector<std::string>& arguments, const char* line) {
    if (arguments.size() != 1) {
        return usage(line);
    }
    std::optional<ServiceTarget> target = parseServiceTarget(arguments[0]);
    if (!target) {
        return unrecognizedTarget(line);
    }
    std::optional<JobFiles> files = existingJobFiles(target->label);
    std::optional<FileDescriptor> lock = files ? loadedJobLock(*files) : std::nullopt;
    return LoadedService{std::move(*target), std::move(files), std::move(lock)};
}

// Loads the job defined at `path` as bootstrap does; false for everything launchd answers with status 5.
bool loadJob(const std::string& path) {
    const std::optional<std::string> bytes = readProtectedFile(path);
    const std::optional<JobDefinition> job = bytes ? parseJobDefinition(*bytes) : std::nullopt;
    const std::string folder = stateFolderPath();
    if (!job || !prepareStateFolder(folder)) {
        return false;
    }
    const std::optional<JobFiles> files = jobFiles(folder, job->label);
    if (!files) {
        return false;
    }
    const FileDescriptor lock = openLockFile(files->lock, true);
    if (!lock.valid() || !takeLock(lock.get())) {
        return false;
    }
    // What a previous supervisor left behind must not be mistaken for the new one's.
    ::unlink(files->state.c_str());
    // launchd keeps the definition it loaded; later edits of the file do not change the loaded job.
    if (!replaceFile(files->definition, *bytes) ||
        !launchSupervisor(lock.get(), *files, job->label, absolutePath(path))) {
        // Still holding the lock, so no other supervisor can be using these.
        ::unlink(files->state.c_str());
        ::unlink(files->definition.c_str());
        return false;
    }
    return true;
}

bool isLoaded(const std::string& label) {
    const std::optional<JobFiles> files = existingJobFiles(label);
    return files && loadedJobLock(*files);
}

// Only a definition in the LaunchAgents folder comes back at login; one loaded from elsewhere needs no entry.
bool loadsAtLogin(const std::string& definitionPath) {
    const std::optional<std::string> agents = launchAgentsFolder();
    return agents && liesDirectlyIn(definitionPath, *agents);
}

// Held while the login entry is brought in line with the loaded jobs, so that a bootout that finds no job
// from the LaunchAgents folder cannot remove the entry after a bootstrap running beside it has written it.
FileDescriptor loginEntryLock() {
    // No label's files start with a dot, so this name is nobody's job.
    FileDescriptor lock = openLockFile(stateFolderPath() + "/.login-entry.lock", true);
    if (lock.valid() && !waitForLock(lock.get())) {
        return FileDescriptor();
    }
    return lock;
}

void keepLoginEntry() {
    const FileDescriptor lock = loginEntryLock();
    const std::optional<std::string> agents = launchAgentsFolder();
    const std::string launchctl = ownExecutable();
    if (!agents || launchctl.empty() || !installLoginEntry(loginCommand(launchctl, *agents))) {
        std::cerr << "Warning: the job will not be loaded again at login: no login entry could be written.\n";
    }
}

void dropLoginEntryWhenUnused() {
    const FileDescriptor lock = loginEntryLock();
    for (const std::string& path : loadedDefinitionPaths(stateFolderPath())) {
        if (loadsAtLogin(path)) {
            return;
        }
    }
    removeLoginEntry();
}

} // namespace

int bootstrap(const std::vector<std::string>& arguments) {
    constexpr const char* line = "bootstrap <domain-target> <service-path>";
    if (arguments.size() != 2) {
        return usage(line);
    }
    if (!parseDomainTarget(arguments[0])) {
        return unrecognizedTarget(line);
    }
    const std::string path = absolutePath(arguments[1]);
    if (!loadJob(path)) {
        return bootstrapFailed();
    }
    if (loadsAtLogin(path)) {
        keepLoginEntry();
    }
    return 0;
}

int bootout(const std::vector<std::string>& arguments) {
    auto found = findService(arguments, "bootout <service-target>");
    if (const int* status = std::get_if<int>(&found)) {
        return *status;
    }
    const LoadedService& service = std::get<LoadedService>(found);
    if (!service.lock) {
        return bootoutFailed();
    }
    const pid_t supervisor = waitForSupervisorPid(*service.files, service.lock->get());
    if (supervisor <= 0) {
        // Unloaded meanwhile, or held by a supervisor that never said who it is and so cannot be asked.
        return lockHeldElsewhere(service.lock->get()) ? bootoutUnfinished() : 0;
    }
    const std::optional<JobState> state = readJobState(service.files->state);
    ::kill(supervisor, SIGTERM);
    // The supervisor lets go of the lock only after the job's process has been reaped.
    if (!waitForRelease(service.lock->get(), stopDeadline(*service.files))) {
        return bootoutUnfinished();
    }
    if (state && loadsAtLogin(state->definitionPath)) {
        dropLoginEntryWhenUnused();
    }
    return 0;
}

int enable(const std::vector<std::string>& arguments) {
    constexpr const char* line = "enable <service-target>";
    if (arguments.size() != 1) {
        return usage(line);
    }
    if (!parseServiceTarget(arguments[0])) {
        return unrecognizedTarget(line);
    }
    // Nothing here is ever disabled, so enabling has nothing to change.
    return 0;
}

int print(const std::vector<std::string>& arguments) {
    auto found = findService(arguments, "print <service-target>");
    if (const int* status = std::get_if<int>(&found)) {
        return *status;
    }
    const LoadedService& service = std::get<LoadedService>(found);
    const std::optional<std::string> bytes =
        service.lock ? readSmallFile(service.files->definition) : std::nullopt;
    const std::optional<JobDefinition> job = bytes ? parseJobDefinition(*bytes) : std::nullopt;
    if (!job) {
        std::cerr << "Bad request.\n"
                  << "Could not find service \"" << service.target.label
                  << "\" in domain for user gui: " << service.target.uid << "\n";
        return notFoundStatus;
    }
    const JobState state = readJobState(service.files->state).value_or(JobState{});
    std::cout << printReport(service.target, *job, state, processIsAlive(state.pid));
    return 0;
}

int loadLoginAgents(const std::vector<std::string>& arguments) {
    if (arguments.size() > 1) {
        return usage("load-login-agents [<folder>]");
    }
    const std::optional<std::string> folder =
        arguments.empty() ? launchAgentsFolder() : std::optional<std::string>(absolutePath(arguments[0]));
    if (!folder) {
        std::cerr << "No LaunchAgents folder: neither XDG_DATA_HOME nor HOME names one.\n";
        return bootstrapFailedStatus;
    }
    int status = 0;
    for (const std::string& path : definitionsIn(*folder)) {
        const std::optional<std::string> bytes = readProtectedFile(path);
        const std::optional<JobDefinition> job = bytes ? parseJobDefinition(*bytes) : std::nullopt;
        if (job && isLoaded(job->label)) {
            continue;
        }
        if (!loadJob(path)) {
            std::cerr << path << ": ";
            status = bootstrapFailed();
        }
    }
    return status;
}

} // namespace kelvane::launchctl
