/*
 * Finds the per-user folder in which supervisors keep job files, makes it private, and maps a job
 * label to the names of its files there. stateFolderPath picks the location and prepareStateFolder
 * creates and checks it before use. jobFiles derives the lock, definition, state and
 * supervisor-log paths from an escaped form of the label. A label whose escaped form is empty or
 * too long yields no files at all.
 */
#include "state_folder.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvane::launchctl {

namespace {

constexpr std::size_t maximumFileStemLength = 200;

// Labels are reversed domain names, but any text must map to one safe file name: "/", ".." and control
// characters must not reach the file system, and two labels must never share a name.
std::optional<std::string> fileStem(const std::string& label) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string stem;
    for (std::size_t index = 0; index < label.size(); ++index) {
        const auto byte = static_cast<unsigned char>(label[index]);
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                           (byte >= '0' && byte <= '9') || byte == '-' || byte == '_' ||
                           (byte == '.' && index > 0);
        if (plain) {
            stem += static_cast<char>(byte);
        } else {
            // Every other byte becomes %XX in upper-case hex, so "a/b" becomes "a%2Fb". Because
            // '%' is escaped too, two labels never map to one stem. A leading '.' is escaped as
            // well, so no stem is "..", or hidden.
            stem += '%';
            stem += hex[byte >> 4];
            stem += hex[byte & 0x0F];
        }
    }
    // Escaping can triple the length, so a label of 67 slashes (201 bytes escaped) is already
    // refused. An empty label gives an empty stem and is refused too.
    if (stem.empty() || stem.size() > maximumFileStemLength) {
        return std::nullopt;
    }
    return stem;
}

} // namespace

std::string stateFolderPath() {
    const char* runtimeDirectory = std::getenv("XDG_RUNTIME_DIR");
    if (runtimeDirectory != nullptr && runtimeDirectory[0] == '/') {
        return std::string(runtimeDirectory) + "/kelvane-launchd";
    }
    return "/tmp/kelvane-launchd-" + std::to_string(::getuid());
}

bool stateFolderIsTrusted(const std::string& folder) {
    struct stat info {};
    // lstat does not follow a symbolic link, so a link to a folder fails the S_ISDIR test.
    return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid();
}

bool prepareStateFolder(const std::string& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    if (!stateFolderIsTrusted(folder)) {
        return false;
    }
    // chmod also narrows a folder that already existed with wider permissions, since mkdir's mode
    // applies only on creation and is reduced by the umask.
    return ::chmod(folder.c_str(), 0700) == 0;
}

std::optional<JobFiles> jobFiles(const std::string& folder, const std::string& label) {
    const std::optional<std::string> stem = fileStem(label);
    if (!stem) {
        return std::nullopt;
    }
    const std::string base = folder + "/" + *stem;
    return JobFiles{
        .lock = base + ".lock",
        .definition = base + ".plist",
        .state = base + ".state",
        .supervisorLog = base + ".supervisor.log",
    };
}

} // namespace kelvane::launchctl
