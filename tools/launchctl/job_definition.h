#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvane::launchctl {

enum class KeepAlive { never, always, afterSuccessfulExit, afterFailedExit };

// The part of a launchd job definition this stand-in acts on.
struct JobDefinition {
    std::string label;
    std::string program;
    std::vector<std::string> arguments;
    std::vector<std::pair<std::string, std::string>> environment;
    bool runAtLoad = false;
    KeepAlive keepAlive = KeepAlive::never;
    std::chrono::seconds throttleInterval{10};
    std::chrono::seconds exitTimeOut{20}; // zero waits for ever, as in launchd
    std::string workingDirectory = "/";
    std::string standardOutPath; // empty: /dev/null
    std::string standardErrorPath;

    // launchd starts a job that must always be alive even without RunAtLoad.
    bool startsAtLoad() const { return runAtLoad || keepAlive == KeepAlive::always; }
    bool restartsAfter(bool exitedSuccessfully) const;
};

// The job in a property list (XML or binary), or nothing when launchd would refuse it: not a property list,
// not a dictionary, no string Label, no usable program. Optional keys of the wrong type are ignored.
std::optional<JobDefinition> parseJobDefinition(std::string_view bytes);

} // namespace kelvane::launchctl
