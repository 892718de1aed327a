/*
 * Finds loaded jobs by scanning the state folder for lock files whose lock is held elsewhere, then
 * reads the matching .state file for each definition path.
 */
#include "loaded_jobs.h"

#include "job_lock.h"
#include "job_state.h"

#include <filesystem>
#include <optional>
#include <system_error>

namespace kelvane::launchctl {

std::vector<std::string> loadedDefinitionPaths(const std::string& stateFolder) {
    namespace fs = std::filesystem;
    std::vector<std::string> paths;
    std::error_code error;
    // Any error opening or advancing the iterator ends the scan with the paths found so far.
    for (fs::directory_iterator entry(stateFolder, error), end; !error && entry != end;
         entry.increment(error)) {
        fs::path file = entry->path();
        if (file.extension() != ".lock") {
            continue;
        }
        // The lock file is opened without create, so looking never makes new lock files.
        const FileDescriptor lock = openLockFile(file.string(), false);
        if (!lock.valid() || !lockHeldElsewhere(lock.get())) {
            continue;
        }
        if (const std::optional<JobState> state = readJobState(file.replace_extension(".state").string())) {
            paths.push_back(state->definitionPath);
        }
    }
    return paths;
}

} // namespace kelvane::launchctl
