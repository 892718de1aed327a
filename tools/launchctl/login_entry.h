#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kelvane::launchctl {

// launchd loads every definition in the LaunchAgents folder at login. Here a login entry does that: it runs
// `launchctl load-login-agents <folder>` when the user's session (or, with lingering, the machine) starts.
inline constexpr const char* loadLoginAgentsCommand = "load-login-agents";
// The file name, without extension, of the systemd user unit and of the autostart entry.
inline constexpr const char* loginEntryName = "kelvane-login-agents";

struct LoginEntryFiles {
    std::string systemdUnit;    // <config home>/systemd/user/<name>.service
    std::string autostartEntry; // <config home>/autostart/<name>.desktop
};

LoginEntryFiles loginEntryFiles(const std::string& configHome);

// The command the entry runs.
std::vector<std::string> loginCommand(const std::string& launchctl, const std::string& agentsFolder);

// The entry's text with `command` quoted for its format; nothing when a word holds a control character,
// which neither format can carry.
std::optional<std::string> systemdUnitText(const std::vector<std::string>& command);
std::optional<std::string> autostartEntryText(const std::vector<std::string>& command);

enum class LoginEntryKind { systemdUnit, autostartEntry };

// Writes the unit and, where a systemd user manager answers and loads it from there, enables it; otherwise,
// or when enabling fails, removes it again and writes the autostart entry. Returns what was installed,
// nothing when neither could be.
std::optional<LoginEntryKind> installLoginEntry(const std::vector<std::string>& command);

// Disables and removes the unit, and removes the autostart entry, whichever are there.
void removeLoginEntry();

} // namespace kelvane::launchctl
