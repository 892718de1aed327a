#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kelvane::launchctl {

// The user's folders by the XDG base-directory rules, as the application reads them: a variable that is
// empty or relative counts as unset. Nothing when there is no home folder to fall back on.
std::optional<std::string> dataHome();
std::optional<std::string> configHome();

// Where the application keeps its launch agent definitions: "LaunchAgents" in the data home, the folder
// whose definitions are loaded at login.
std::optional<std::string> launchAgentsFolder();

// The definitions in `folder` that the login entry loads: regular files named "*.plist", not hidden, in
// name order. Empty when the folder cannot be read.
std::vector<std::string> definitionsIn(const std::string& folder);

// True when `path` names an entry directly inside `folder`; the folders on both sides are compared with
// symbolic links and "." or ".." resolved, the entry itself may be a link to elsewhere.
bool liesDirectlyIn(const std::string& path, const std::string& folder);

} // namespace kelvane::launchctl
