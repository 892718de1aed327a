#include "login_entry.h"

#include "files.h"
#include "user_folders.h"
#include "user_manager.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace kelvane::launchctl {

namespace {

namespace fs = std::filesystem;

const std::string unitName = std::string(loginEntryName) + ".service";

bool hasControlCharacter(std::string_view word) {
    return std::any_of(word.begin(), word.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

bool allOf(std::string_view word, std::string_view allowed) {
    return std::all_of(word.begin(), word.end(), [&](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
               allowed.find(c) != std::string_view::npos;
    });
}

// systemd splits ExecStart= at blanks, unquotes and undoes C escapes, and expands "%" specifiers and "$"
// variables everywhere, quoted or not.
std::string systemdWord(std::string_view word) {
    if (!word.empty() && allOf(word, "/._-+,:@=")) {
        return std::string(word);
    }
    std::string quoted = "\"";
    for (const char c : word) {
        switch (c) {
        case '\\':
            quoted += "\\\\";
            break;
        case '"':
            quoted += "\\\"";
            break;
        case '%':
            quoted += "%%";
            break;
        case '$':
            quoted += "$$";
            break;
        default:
            quoted += c;
        }
    }
    return quoted + "\"";
}

// The desktop entry rules: a word with a reserved character is double-quoted, and inside the quotes '"',
// '`', '$' and '\' take a backslash; the value's own escaping then doubles every backslash. "%" starts a
// field code anywhere.
std::string desktopWord(std::string_view word) {
    constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
    std::string plain;
    for (const char c : word) {
        plain += c;
        if (c == '%') {
            plain += '%';
        }
    }
    if (!word.empty() && word.find_first_of(reserved) == std::string_view::npos) {
        return plain;
    }
    std::string quoted = "\"";
    for (const char c : plain) {
        if (c == '"' || c == '`' || c == '$') {
            quoted += "\\\\";
        } else if (c == '\\') {
            quoted += "\\\\\\";
        }
        quoted += c;
    }
    return quoted + "\"";
}

template <typename Quote>
std::optional<std::string> commandLine(const std::vector<std::string>& command, Quote quote) {
    std::string line;
    for (const std::string& word : command) {
        if (hasControlCharacter(word)) {
            return std::nullopt;
        }
        if (!line.empty()) {
            line += ' ';
        }
        line += quote(word);
    }
    return line;
}

bool writeInFolder(const std::string& path, std::string_view text) {
    std::error_code error;
    fs::create_directories(fs::path(path).parent_path(), error);
    return !error && replaceFile(path, text);
}

bool exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

bool installSystemdUnit(const LoginEntryFiles& files, const std::vector<std::string>& command) {
    const std::optional<std::string> text = systemdUnitText(command);
    if (!text) {
        return false;
    }
    // The manager is asked about the unit where it lies, so the file comes first; a machine without one
    // keeps no trace of it.
    const fs::path unitFolder = fs::path(files.systemdUnit).parent_path();
    const bool systemdFolderExisted = exists(unitFolder.parent_path().string());
    const bool unitFolderExisted = exists(unitFolder.string());
    if (writeInFolder(files.systemdUnit, *text) && userManagerLoadsFrom(unitName, files.systemdUnit) &&
        runUserSystemctl({"enable", unitName}).status == 0) {
        return true;
    }
    ::unlink(files.systemdUnit.c_str());
    if (!unitFolderExisted) {
        ::rmdir(unitFolder.c_str());
    }
    if (!systemdFolderExisted) {
        ::rmdir(unitFolder.parent_path().c_str());
    }
    return false;
}

bool installAutostartEntry(const LoginEntryFiles& files, const std::vector<std::string>& command) {
    const std::optional<std::string> text = autostartEntryText(command);
    return text && writeInFolder(files.autostartEntry, *text);
}

} // namespace

LoginEntryFiles loginEntryFiles(const std::string& configHome) {
    const std::string base = configHome + "/";
    return LoginEntryFiles{
        .systemdUnit = base + "systemd/user/" + unitName,
        .autostartEntry = base + "autostart/" + loginEntryName + ".desktop",
    };
}

std::vector<std::string> loginCommand(const std::string& launchctl, const std::string& agentsFolder) {
    return {launchctl, loadLoginAgentsCommand, agentsFolder};
}

std::optional<std::string> systemdUnitText(const std::vector<std::string>& command) {
    const std::optional<std::string> line = commandLine(command, systemdWord);
    if (!line) {
        return std::nullopt;
    }
    // A one-shot start that stays active: the supervisors it leaves behind live in the unit's control group,
    // which systemd would otherwise stop as soon as the command returns. They go when the session ends.
    return "# Written by Kelvane's launchctl, and removed when its last launch agent is booted out.\n"
           "[Unit]\n"
           "Description=Kelvane's background service\n"
           "\n"
           "[Service]\n"
           "Type=oneshot\n"
           "RemainAfterExit=yes\n"
           "ExecStart=" +
           *line +
           "\n"
           "\n"
           "[Install]\n"
           "WantedBy=default.target\n";
}

std::optional<std::string> autostartEntryText(const std::vector<std::string>& command) {
    const std::optional<std::string> line = commandLine(command, desktopWord);
    if (!line) {
        return std::nullopt;
    }
    return "# Written by Kelvane's launchctl, and removed when its last launch agent is booted out.\n"
           "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Kelvane Background Service\n"
           "Comment=Starts Kelvane's background service at login\n"
           "Exec=" +
           *line +
           "\n"
           "Terminal=false\n"
           "NoDisplay=true\n";
}

std::optional<LoginEntryKind> installLoginEntry(const std::vector<std::string>& command) {
    const std::optional<std::string> config = configHome();
    if (!config) {
        return std::nullopt;
    }
    const LoginEntryFiles files = loginEntryFiles(*config);
    if (installSystemdUnit(files, command)) {
        // One entry is enough; a second would only find everything loaded.
        ::unlink(files.autostartEntry.c_str());
        return LoginEntryKind::systemdUnit;
    }
    if (installAutostartEntry(files, command)) {
        return LoginEntryKind::autostartEntry;
    }
    return std::nullopt;
}

void removeLoginEntry() {
    const std::optional<std::string> config = configHome();
    if (!config) {
        return;
    }
    const LoginEntryFiles files = loginEntryFiles(*config);
    if (exists(files.systemdUnit)) {
        // Disabled while its file is still there for systemd to read the [Install] section from.
        runUserSystemctl({"disable", unitName});
        ::unlink(files.systemdUnit.c_str());
    }
    ::unlink(files.autostartEntry.c_str());
}

} // namespace kelvane::launchctl
