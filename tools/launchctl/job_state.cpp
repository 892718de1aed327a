/*
 * Stores a JobState as "key=value" lines written through replaceFile, and reads them back
 * leniently. Unknown keys, lines without "=" and bad numbers are skipped or fall back to defaults
 * rather than rejecting the file. Only the path can hold arbitrary bytes, so only it is escaped.
 */
#include "job_state.h"

#include "files.h"

#include <charconv>
#include <string_view>

namespace kelvane::launchctl {

namespace {

// One "key=value" line each; a path may hold any byte but a line feed must not end its line early.
std::string escaped(std::string_view text) {
    std::string result;
    for (const char character : text) {
        if (character == '\\') {
            result += "\\\\";
        } else if (character == '\n') {
            result += "\\n";
        } else {
            result += character;
        }
    }
    return result;
}

// Reverses escaped: "\n" becomes a line feed, and a backslash before any other character yields
// that character. A lone trailing backslash is kept as it is.
std::string unescaped(std::string_view text) {
    std::string result;
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (text[index] == '\\' && index + 1 < text.size()) {
            ++index;
            result += text[index] == 'n' ? '\n' : text[index];
        } else {
            result += text[index];
        }
    }
    return result;
}

// The whole text must be the number. For example, "12" gives 12, while "12x", "" or a value out of
// range for Number gives nothing.
template <typename Number> std::optional<Number> number(std::string_view text) {
    Number value{};
    const char* end = text.data() + text.size();
    const auto [rest, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || rest != end) {
        return std::nullopt;
    }
    return value;
}

} // namespace

bool writeJobState(const std::string& path, const JobState& state) {
    std::string text;
    text += "supervisor=" + std::to_string(state.supervisor) + "\n";
    text += "path=" + escaped(state.definitionPath) + "\n";
    text += "pid=" + std::to_string(state.pid) + "\n";
    text += "runs=" + std::to_string(state.runs) + "\n";
    // An empty optional writes no line, so reading the file back leaves it empty.
    if (state.lastExitCode) {
        text += "exit=" + std::to_string(*state.lastExitCode) + "\n";
    }
    if (state.lastSignal) {
        text += "signal=" + std::to_string(*state.lastSignal) + "\n";
    }
    return replaceFile(path, text);
}

std::optional<JobState> readJobState(const std::string& path) {
    const std::optional<std::string> text = readSmallFile(path);
    if (!text) {
        return std::nullopt;
    }
    JobState state;
    std::string_view rest = *text;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        // The last line may lack its line feed.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        const std::string_view key = line.substr(0, equals);
        // The line is split at the first "=", so the value may itself contain "=".
        const std::string_view value = line.substr(equals + 1);
        if (key == "supervisor") {
            // A damaged supervisor or pid reads as 0, the same as not running.
            state.supervisor = number<pid_t>(value).value_or(0);
        } else if (key == "path") {
            state.definitionPath = unescaped(value);
        } else if (key == "pid") {
            state.pid = number<pid_t>(value).value_or(0);
        } else if (key == "runs") {
            state.runs = number<unsigned long>(value).value_or(0);
        } else if (key == "exit") {
            // A damaged exit or signal value becomes empty rather than a number.
            state.lastExitCode = number<int>(value);
        } else if (key == "signal") {
            state.lastSignal = number<int>(value);
        }
    }
    return state;
}

} // namespace kelvane::launchctl
