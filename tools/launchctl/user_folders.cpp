/*
 * Works out the user's XDG data and config folders and the LaunchAgents folder below the data
 * home. It also lists the definitions kept there and checks whether a path lies directly in a
 * folder. An absolute environment variable is used first, lexically normalized and stripped of
 * trailing slashes. Otherwise the folder is built below the home folder, taken from HOME or,
 * failing that, the password database.
 */
#include "user_folders.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <system_error>
#include <unistd.h>

namespace kelvane::launchctl {

namespace {

namespace fs = std::filesystem;

std::string withoutTrailingSlash(std::string path) {
    // A lone "/" is kept so the root never becomes empty: "/a/" gives "/a", and "/" stays "/".
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

std::optional<std::string> absoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') {
        return std::nullopt;
    }
    return withoutTrailingSlash(fs::path(value).lexically_normal().string());
}

std::optional<std::string> homeFolder() {
    if (std::optional<std::string> home = absoluteVariable("HOME")) {
        return home;
    }
    // Started by a service manager that left HOME out.
    const passwd* entry = ::getpwuid(::getuid());
    if (entry == nullptr || entry->pw_dir == nullptr || entry->pw_dir[0] != '/') {
        return std::nullopt;
    }
    return withoutTrailingSlash(fs::path(entry->pw_dir).lexically_normal().string());
}

std::optional<std::string> baseFolder(const char* variable, const char* belowHome) {
    if (std::optional<std::string> folder = absoluteVariable(variable)) {
        return folder;
    }
    const std::optional<std::string> home = homeFolder();
    if (!home) {
        return std::nullopt;
    }
    // belowHome is relative, so the / operator appends it: home "/home/u" gives
    // "/home/u/.local/share".
    return (fs::path(*home) / belowHome).string();
}

} // namespace

std::optional<std::string> dataHome() {
    return baseFolder("XDG_DATA_HOME", ".local/share");
}

std::optional<std::string> configHome() {
    return baseFolder("XDG_CONFIG_HOME", ".config");
}

std::optional<std::string> launchAgentsFolder() {
    const std::optional<std::string> data = dataHome();
    if (!data) {
        return std::nullopt;
    }
    return *data + "/LaunchAgents";
}

std::vector<std::string> definitionsIn(const std::string& folder) {
    std::vector<std::string> definitions;
    std::error_code error;
    // The error_code overloads never throw. A failure opening or advancing the iterator ends the
    // listing with what was gathered so far.
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        // is_regular_file follows symbolic links, so a link to a regular file is listed. A link to
        // a folder, or a link whose target is missing, is skipped.
        if (name.starts_with('.') || !name.ends_with(".plist") || !entry->is_regular_file(error)) {
            continue;
        }
        definitions.push_back(entry->path().string());
    }
    // The paths share the same folder prefix, so sorting the full strings orders them by file
    // name.
    std::sort(definitions.begin(), definitions.end());
    return definitions;
}

bool liesDirectlyIn(const std::string& path, const std::string& folder) {
    // The file itself may be a symbolic link to a definition kept elsewhere, as launchd allows.
    const fs::path file(path);
    if (!file.has_filename() || !file.has_parent_path()) {
        return false;
    }
    std::error_code error;
    // weakly_canonical resolves links and dot segments in the part of the path that exists and
    // only normalizes the rest, so a missing parent still gets a comparable path.
    const fs::path parent = fs::weakly_canonical(file.parent_path(), error);
    if (error) {
        return false;
    }
    const fs::path resolvedFolder = fs::weakly_canonical(folder, error);
    return !error && parent == resolvedFolder;
}

} // namespace kelvane::launchctl
