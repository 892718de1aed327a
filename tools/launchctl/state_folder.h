#pragma once

#include <optional>
#include <string>

namespace kelvane::launchctl {

// Where the supervisors of this user keep their state: "kelvane-launchd" in the user's runtime folder
// ($XDG_RUNTIME_DIR, when it is an absolute path), otherwise /tmp/kelvane-launchd-<uid>.
std::string stateFolderPath();

// Creates the folder with mode 0700 when it is missing and tightens its mode; false when it is not a real
// folder of this user (a symbolic link, another owner), so that nobody else can plant files in it.
bool prepareStateFolder(const std::string& folder);

// True when the folder exists and belongs to this user; looked up without changing anything.
bool stateFolderIsTrusted(const std::string& folder);

// The files of one job in the state folder. The lock file is held by the job's supervisor for as long as
// the job is loaded.
struct JobFiles {
    std::string lock;
    std::string definition; // the definition as it was bootstrapped
    std::string state;
    std::string supervisorLog;
};

// Nothing for a label that cannot become a file name.
std::optional<JobFiles> jobFiles(const std::string& folder, const std::string& label);

} // namespace kelvane::launchctl
