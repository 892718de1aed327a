#include "platform/child_process.h"

#include "platform/child_exit_watch.h"
#include "platform/child_pipe.h"
#include "posix/file_descriptor.h"

#include <QFile>
#include <QStringDecoder>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace kelvane {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Time between SIGTERM and SIGKILL for a child stopped at its time limit: enough for a program to clean
// up after itself, short enough that nobody waits on it.
constexpr milliseconds terminationGrace{2000};

// The smallest step the output array grows by: one read can then empty the largest pipe we ask for.
constexpr qsizetype minimumGrowth = 1024 * 1024;

struct Pipe {
    FileDescriptor readEnd;
    FileDescriptor writeEnd;
};

// Held from the pipes' creation until the child is spawned: where a pipe cannot be created closed on exec
// in one call, a child spawned by another thread in between would inherit its ends and keep it open.
std::mutex spawnLock;

bool openPipe(Pipe& pipe) {
    int ends[2];
    if (!openChildOutputPipe(ends)) {
        return false;
    }
    pipe.readEnd.reset(ends[0]);
    pipe.writeEnd.reset(ends[1]);
    return ::fcntl(pipe.readEnd.get(), F_SETFL, O_NONBLOCK) == 0;
}

// Reads one stream straight into the array the result hands out. The array grows by an eighth at a time:
// glibc moves large blocks with mremap, so growing copies nothing and the array never holds much more
// than what was written.
class StreamCollector {
public:
    explicit StreamCollector(int fd) : fd_(fd) {}

    int descriptor() const { return ended_ ? -1 : fd_; }

    // Takes everything the pipe holds right now; marks the stream ended at its end or on an error.
    void readAvailable() {
        while (!ended_) {
            if (filled_ == bytes_.size()) {
                grow();
            }
            const qsizetype room = bytes_.size() - filled_;
            const ssize_t count = ::read(fd_, bytes_.data() + filled_, std::size_t(room));
            if (count > 0) {
                filled_ += count;
                // Less than asked for: the pipe is empty for now, and asking again would only say so.
                if (count < room) {
                    return;
                }
            } else if (count < 0 && errno == EINTR) {
                continue;
            } else if (count < 0 && errno == EAGAIN) {
                return;
            } else {
                ended_ = true;
            }
        }
    }

    QByteArrayView received() const { return QByteArrayView(bytes_.constData(), filled_); }

    QByteArray take() {
        bytes_.resize(filled_);
        bytes_.squeeze();
        return std::move(bytes_);
    }

private:
    void grow() {
        const qsizetype capacity = bytes_.size() + std::max(bytes_.size() / 8, minimumGrowth);
        // reserve() allocates exactly what it is asked for (resize() alone would double), and resize()
        // within that capacity leaves the new bytes uninitialised for read() to fill.
        bytes_.reserve(capacity);
        bytes_.resize(capacity);
    }

    int fd_;
    QByteArray bytes_;
    qsizetype filled_ = 0;
    bool ended_ = false;
};

int pollTimeout(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
    return int(std::clamp<milliseconds::rep>(left.count(), 0, 1000 * 60 * 60));
}

// Waits until one of `descriptors` (entries of -1 are skipped) is ready or `deadline` passes, and says
// which are ready.
std::array<bool, 3> waitForAny(std::array<int, 3> descriptors, Clock::time_point deadline) {
    std::array<pollfd, 3> entries{};
    for (std::size_t i = 0; i < descriptors.size(); ++i) {
        entries[i] = pollfd{.fd = descriptors[i], .events = POLLIN, .revents = 0};
    }
    for (;;) {
        const int count = ::poll(entries.data(), entries.size(), pollTimeout(deadline));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        std::array<bool, 3> ready{};
        for (std::size_t i = 0; i < entries.size(); ++i) {
            ready[i] = entries[i].fd >= 0 && entries[i].revents != 0;
        }
        return ready;
    }
}

int terminationStatus(int waitStatus) {
    if (WIFEXITED(waitStatus)) {
        return WEXITSTATUS(waitStatus);
    }
    if (WIFSIGNALED(waitStatus)) {
        return WTERMSIG(waitStatus);
    }
    return waitStatus;
}

int reap(pid_t pid) {
    int waitStatus = 0;
    while (::waitpid(pid, &waitStatus, 0) < 0 && errno == EINTR) {
    }
    return waitStatus;
}

// SIGTERM to the whole group, a grace period for the child to go, then SIGKILL to whatever is left of the
// group. The child is reaped only afterwards: while it is a zombie, its group id cannot be reused.
void stopGroup(pid_t pid, int exitWatch) {
    ::kill(-pid, SIGTERM);
    waitForAny({exitWatch, -1, -1}, Clock::now() + terminationGrace);
    ::kill(-pid, SIGKILL);
    reap(pid);
}

// The caller's environment with `overrides` added or replacing entries of the same name.
std::vector<QByteArray> mergedEnvironment(const EnvironmentOverrides& overrides) {
    std::vector<QByteArray> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const QByteArray text(*entry);
        const qsizetype equals = text.indexOf('=');
        const QString name = QFile::decodeName(equals < 0 ? text : text.left(equals));
        if (!overrides.contains(name)) {
            entries.push_back(text);
        }
    }
    for (auto entry = overrides.cbegin(); entry != overrides.cend(); ++entry) {
        entries.push_back(QFile::encodeName(entry.key()) + '=' + QFile::encodeName(entry.value()));
    }
    return entries;
}

std::vector<char*> pointersTo(std::vector<QByteArray>& words) {
    std::vector<char*> pointers;
    pointers.reserve(words.size() + 1);
    for (QByteArray& word : words) {
        pointers.push_back(word.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

ProcessResult startFailure(int error) {
    return ProcessResult{.status = ProcessResult::notStartedStatus,
                         .output = QByteArray(),
                         .error = QString::fromLocal8Bit(std::strerror(error))};
}

class SpawnSettings {
public:
    SpawnSettings(int standardOutput, int standardError) {
        ::posix_spawn_file_actions_init(&actions_);
        ::posix_spawn_file_actions_adddup2(&actions_, standardOutput, STDOUT_FILENO);
        ::posix_spawn_file_actions_adddup2(&actions_, standardError, STDERR_FILENO);

        ::posix_spawnattr_init(&attributes_);
        // A group of its own, so a time-out can stop everything the child started. No blocked signals, and
        // SIGPIPE back to its default: the application may ignore it, and a child must not inherit that.
        sigset_t none;
        sigemptyset(&none);
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        ::posix_spawnattr_setflags(&attributes_,
                                   POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        ::posix_spawnattr_setpgroup(&attributes_, 0);
        ::posix_spawnattr_setsigmask(&attributes_, &none);
        ::posix_spawnattr_setsigdefault(&attributes_, &pipe);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;
    ~SpawnSettings() {
        ::posix_spawn_file_actions_destroy(&actions_);
        ::posix_spawnattr_destroy(&attributes_);
    }

    const posix_spawn_file_actions_t* actions() const { return &actions_; }
    const posix_spawnattr_t* attributes() const { return &attributes_; }

private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attributes_;
};

} // namespace

QString ProcessResult::outputText() const {
    return decodeLossyUtf8(output);
}

QString secondsText(milliseconds duration) {
    if (duration.count() % 1000 == 0) {
        return QString::number(duration.count() / 1000);
    }
    return QString::number(double(duration.count()) / 1000.0, 'g', 3);
}

ProcessResult runChildProcess(const QString& executable, const QStringList& arguments, const TimeLimit& limit,
                              const std::optional<EnvironmentOverrides>& environment) {
    return runChildProcess(executable, arguments, limit, environment, OutputWatcher());
}

ProcessResult runChildProcess(const QString& executable, const QStringList& arguments, const TimeLimit& limit,
                              const std::optional<EnvironmentOverrides>& environment,
                              const OutputWatcher& watcher) {
    const Clock::time_point deadline = Clock::now() + limit.duration;

    std::vector<QByteArray> words{QFile::encodeName(executable)};
    for (const QString& argument : arguments) {
        words.push_back(QFile::encodeName(argument));
    }
    std::vector<char*> argv = pointersTo(words);
    std::vector<QByteArray> environmentEntries;
    std::vector<char*> envp;
    if (environment) {
        environmentEntries = mergedEnvironment(*environment);
        envp = pointersTo(environmentEntries);
    }

    Pipe standardOutput;
    Pipe standardError;
    pid_t pid = -1;
    {
        const std::lock_guard spawning(spawnLock);
        if (!openPipe(standardOutput) || !openPipe(standardError)) {
            return startFailure(errno);
        }
        const SpawnSettings settings(standardOutput.writeEnd.get(), standardError.writeEnd.get());
        const int error = ::posix_spawn(&pid, argv.front(), settings.actions(), settings.attributes(),
                                        argv.data(), environment ? envp.data() : environ);
        if (error != 0) {
            return startFailure(error);
        }
    }
    // Only the child may hold the write ends, or the pipes would never reach their end.
    standardOutput.writeEnd.reset();
    standardError.writeEnd.reset();

    const FileDescriptor exitWatch(openChildExitWatch(pid));
    if (!exitWatch.valid()) {
        const int error = errno;
        stopGroup(pid, -1);
        return startFailure(error);
    }

    StreamCollector output(standardOutput.readEnd.get());
    StreamCollector errors(standardError.readEnd.get());
    bool exited = false;
    while (!exited) {
        // Checked on every turn: a child that writes without pause keeps the pipes ready forever.
        if (Clock::now() >= deadline) {
            stopGroup(pid, exitWatch.get());
            return ProcessResult{.status = ProcessResult::timedOutStatus,
                                 .output = output.take(),
                                 .error = limit.expiredMessage};
        }
        const std::array<bool, 3> ready =
            waitForAny({output.descriptor(), errors.descriptor(), exitWatch.get()}, deadline);
        if (ready[0]) {
            output.readAvailable();
        }
        if (ready[1]) {
            errors.readAvailable();
        }
        if (watcher && (ready[0] || ready[1]) && watcher(output.received(), errors.received())) {
            stopGroup(pid, exitWatch.get());
            return ProcessResult{.status = ProcessResult::stoppedByWatcherStatus,
                                 .output = output.take(),
                                 .error = decodeLossyUtf8(errors.take()).trimmed()};
        }
        exited = ready[2];
    }

    // Everything the child wrote is in the pipes by now. A program it left running in the background may
    // still hold them open, so take what is there rather than wait for their end.
    output.readAvailable();
    errors.readAvailable();
    const int status = terminationStatus(reap(pid));
    return ProcessResult{
        .status = status, .output = output.take(), .error = decodeLossyUtf8(errors.take()).trimmed()};
}

QString decodeLossyUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    return decoder.decode(bytes);
}

} // namespace kelvane
