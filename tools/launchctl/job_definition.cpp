/*
 * Turns the bytes of a property list into a JobDefinition. parseJobDefinition first rejects input
 * by size and by the property-list check, then parses it with libplist and reads each key through
 * small typed readers. Each reader answers nothing when a node is absent or has another type. Only
 * Label and the program can make the whole job refused; every other key falls back to the struct's
 * defaults. The parsed tree is owned by a unique_ptr with plist_free, so it is freed on every
 * return path, while the readers only borrow its nodes.
 */
#include "job_definition.h"

#include "service/property_list_guard.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <plist/plist.h>

namespace kelvane::launchctl {

namespace {

// This bound also keeps the later cast of the size to a 32-bit length lossless.
constexpr std::size_t maximumDefinitionSize = 4 * 1024 * 1024;
// Larger intervals are surely mistakes; launchd ignores values it cannot use.
constexpr std::uint64_t maximumSeconds = 365ULL * 24 * 60 * 60;

using Plist = std::unique_ptr<void, decltype(&plist_free)>;

// Returns null when the key is absent, and every typed reader below treats null as no value.
plist_t entry(plist_t dictionary, const char* key) {
    return plist_dict_get_item(dictionary, key);
}

// The null check lets callers pass a missing entry straight in.
bool hasType(plist_t node, plist_type type) {
    return node != nullptr && plist_get_node_type(node) == type;
}

std::optional<std::string> stringValue(plist_t node) {
    if (!hasType(node, PLIST_STRING)) {
        return std::nullopt;
    }
    // The pointer refers to text inside the node, so it is copied into a std::string while the
    // tree is still alive.
    const char* text = plist_get_string_ptr(node, nullptr);
    return text == nullptr ? std::nullopt : std::optional<std::string>(text);
}

std::optional<bool> boolValue(plist_t node) {
    if (!hasType(node, PLIST_BOOLEAN)) {
        return std::nullopt;
    }
    std::uint8_t value = 0;
    plist_get_bool_val(node, &value);
    return value != 0;
}

// Only unsigned integer nodes count. For example, a ThrottleInterval of 5 gives 5 s, while
// 40000000 exceeds maximumSeconds (31,536,000) and yields nothing, so the caller keeps its
// default.
std::optional<std::chrono::seconds> secondsValue(plist_t node) {
    if (!hasType(node, PLIST_UINT)) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    plist_get_uint_val(node, &value);
    // Negative integers arrive as huge unsigned values.
    if (value > maximumSeconds) {
        return std::nullopt;
    }
    return std::chrono::seconds(static_cast<std::chrono::seconds::rep>(value));
}

std::optional<std::vector<std::string>> stringArray(plist_t node) {
    if (!hasType(node, PLIST_ARRAY)) {
        return std::nullopt;
    }
    // Walked with an iterator: libplist 2.2 finds an item by its index by walking the list from the start.
    plist_array_iter rawIterator = nullptr;
    plist_array_new_iter(node, &rawIterator);
    // Owns the iterator so that it is freed with free on every return path below.
    const std::unique_ptr<void, decltype(&std::free)> iterator(rawIterator, &std::free);
    if (iterator == nullptr) {
        return std::nullopt;
    }
    std::vector<std::string> values;
    for (;;) {
        plist_t item = nullptr;
        // The item stays null past the last element, which ends the walk. Any non-string element
        // rejects the whole array, so a number inside ProgramArguments makes readProgram fail.
        plist_array_next_item(node, rawIterator, &item);
        if (item == nullptr) {
            return values;
        }
        std::optional<std::string> value = stringValue(item);
        if (!value) {
            return std::nullopt;
        }
        values.push_back(std::move(*value));
    }
}

// Unlike the other readers, this one never fails. A non-dictionary gives no variables, and entries
// with a non-string value, an empty name or "=" in the name are dropped one by one. Each key is
// copied and then freed at once.
std::vector<std::pair<std::string, std::string>> environmentValue(plist_t node) {
    std::vector<std::pair<std::string, std::string>> variables;
    if (!hasType(node, PLIST_DICT)) {
        return variables;
    }
    plist_dict_iter iterator = nullptr;
    plist_dict_new_iter(node, &iterator);
    if (iterator == nullptr) {
        return variables;
    }
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(node, iterator, &key, &value);
        if (key == nullptr) {
            break;
        }
        std::string name(key);
        std::free(key);
        std::optional<std::string> text = stringValue(value);
        // A name with "=" cannot be put into an environment.
        if (text && !name.empty() && name.find('=') == std::string::npos) {
            variables.emplace_back(std::move(name), std::move(*text));
        }
    }
    std::free(iterator);
    return variables;
}

// A boolean maps directly. A dictionary counts only through its SuccessfulExit boolean; for
// example, {SuccessfulExit: false} restarts after failed exits. Any other form means never.
KeepAlive keepAliveValue(plist_t node) {
    if (std::optional<bool> flag = boolValue(node)) {
        return *flag ? KeepAlive::always : KeepAlive::never;
    }
    if (hasType(node, PLIST_DICT)) {
        if (std::optional<bool> successful = boolValue(entry(node, "SuccessfulExit"))) {
            return *successful ? KeepAlive::afterSuccessfulExit : KeepAlive::afterFailedExit;
        }
    }
    return KeepAlive::never;
}

// Program names the executable; ProgramArguments alone names it by its first element.
bool readProgram(plist_t root, JobDefinition& job) {
    plist_t program = entry(root, "Program");
    plist_t arguments = entry(root, "ProgramArguments");
    if (arguments != nullptr) {
        std::optional<std::vector<std::string>> values = stringArray(arguments);
        if (!values) {
            return false;
        }
        job.arguments = std::move(*values);
    }
    // With both keys, Program is the executable and ProgramArguments stays the argument vector.
    // With Program alone, the arguments become just the path; for example, Program=/bin/foo gives
    // [/bin/foo].
    if (program != nullptr) {
        std::optional<std::string> path = stringValue(program);
        if (!path) {
            return false;
        }
        job.program = std::move(*path);
        if (job.arguments.empty()) {
            job.arguments.push_back(job.program);
        }
    } else if (!job.arguments.empty()) {
        job.program = job.arguments.front();
    }
    // The job is refused when no key yields a non-empty name, as with an empty first argument, or
    // an empty array and no Program.
    return !job.program.empty();
}

} // namespace

bool JobDefinition::restartsAfter(bool exitedSuccessfully) const {
    switch (keepAlive) {
    case KeepAlive::always:
        return true;
    case KeepAlive::afterSuccessfulExit:
        return exitedSuccessfully;
    case KeepAlive::afterFailedExit:
        return !exitedSuccessfully;
    case KeepAlive::never:
        break;
    }
    // Reached for never and for any value outside the enum.
    return false;
}

std::optional<JobDefinition> parseJobDefinition(std::string_view bytes) {
    // Empty, oversized or refused input is turned away before libplist ever parses it.
    if (bytes.empty() || bytes.size() > maximumDefinitionSize ||
        checkPropertyList(bytes) != PropertyListCheck::acceptable) {
        return std::nullopt;
    }
    plist_t parsed = nullptr;
    // The size fits in 32 bits because of the bound above. parsed starts null, so a parse that
    // sets nothing is caught by the type check below.
    plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &parsed);
    const Plist root(parsed, &plist_free);
    if (!hasType(root.get(), PLIST_DICT)) {
        return std::nullopt;
    }
    JobDefinition job;
    std::optional<std::string> label = stringValue(entry(root.get(), "Label"));
    // Label must be a non-empty string; readProgram runs only once the label passes.
    if (!label || label->empty() || !readProgram(root.get(), job)) {
        return std::nullopt;
    }
    job.label = std::move(*label);
    job.environment = environmentValue(entry(root.get(), "EnvironmentVariables"));
    job.runAtLoad = boolValue(entry(root.get(), "RunAtLoad")).value_or(false);
    job.keepAlive = keepAliveValue(entry(root.get(), "KeepAlive"));
    // A missing, wrongly typed or too large value keeps the default of 10 s here and 20 s for
    // ExitTimeOut.
    job.throttleInterval = secondsValue(entry(root.get(), "ThrottleInterval")).value_or(job.throttleInterval);
    job.exitTimeOut = secondsValue(entry(root.get(), "ExitTimeOut")).value_or(job.exitTimeOut);
    // An empty WorkingDirectory keeps "/" instead of making chdir fail later in the child.
    if (std::optional<std::string> folder = stringValue(entry(root.get(), "WorkingDirectory"));
        folder && !folder->empty()) {
        job.workingDirectory = std::move(*folder);
    }
    // A missing or wrongly typed path becomes empty, which the spawner opens as /dev/null.
    job.standardOutPath = stringValue(entry(root.get(), "StandardOutPath")).value_or("");
    job.standardErrorPath = stringValue(entry(root.get(), "StandardErrorPath")).value_or("");
    return job;
}

} // namespace kelvane::launchctl
