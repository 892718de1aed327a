/*
 * Runs systemctl --user with standard output captured and standard input and error on /dev/null.
 * It uses that to ask which unit file the user manager loaded a unit from. runUserSystemctl
 * returns the exit status and up to roughly 64 KiB of output. A failed pipe, spawn or wait gives a
 * default-constructed result. userManagerLoadsFrom compares the manager's FragmentPath with the
 * expected unit file after resolving both.
 */
#include "user_manager.h"

#include "files.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

extern char** environ;

namespace kelvane::launchctl {

namespace {

constexpr std::size_t maximumOutputSize = 64 * 1024;

std::string readUntilEnd(int fd) {
    std::string output;
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return output;
        }
        // Output past the cap is still read and dropped, so the child does not block on a full
        // pipe. The kept text can exceed 64 KiB by up to one 4096-byte read.
        if (output.size() < maximumOutputSize) {
            output.append(buffer, static_cast<std::size_t>(count));
        }
    }
}

std::string withoutTrailingNewlines(std::string text) {
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

} // namespace

SystemctlResult runUserSystemctl(const std::vector<std::string>& arguments) {
    // posix_spawnp searches PATH for "systemctl". argv points into the strings of words, which
    // stay alive until the spawn has returned.
    std::vector<std::string> words{"systemctl", "--user"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    int pipeEnds[2];
    // Close-on-exec keeps both pipe ends out of the child, except the copy dup2 places on its
    // standard output.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        return {};
    }
    const FileDescriptor readEnd(pipeEnds[0]);
    FileDescriptor writeEnd(pipeEnds[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = ::posix_spawnp(&child, argv.front(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end is closed right after spawning. Otherwise the pipe would stay open
    // and readUntilEnd would never see end of file.
    writeEnd = FileDescriptor();
    if (spawned != 0) {
        return {};
    }
    SystemctlResult result;
    result.output = readUntilEnd(readEnd.get());
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return {};
        }
    }
    // A child ended by a signal reports status -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

bool userManagerLoadsFrom(const std::string& unit, const std::string& unitFile) {
    const SystemctlResult shown = runUserSystemctl({"show", "--property=FragmentPath", "--value", unit});
    const std::string fragment = withoutTrailingNewlines(shown.output);
    // A failed query or an empty FragmentPath counts as not loaded from unitFile.
    if (shown.status != 0 || fragment.empty()) {
        return false;
    }
    // The manager names the file by its own folder, which may reach ours through a symbolic link.
    std::error_code error;
    const auto found = std::filesystem::weakly_canonical(fragment, error);
    const auto ours = std::filesystem::weakly_canonical(unitFile, error);
    // Equal resolved paths mean the manager's file and ours are the same entry even when reached
    // through different folders.
    return !error && found == ours;
}

} // namespace kelvane::launchctl
