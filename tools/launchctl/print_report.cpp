/*
 * Builds the text of the print report for one job. It starts with a header block holding the
 * target, active count, definition path and state. Then come the definition's program, arguments,
 * working directory, output paths and optional environment. It ends with the run count, the pid
 * while running and how the job last ended. Each field line is tab-indented, blank lines separate
 * the groups, and the block closes with a brace.
 */
#include "print_report.h"

#include <cstring>

namespace kelvane::launchctl {

namespace {

// An empty output path is printed as /dev/null rather than as an empty field.
std::string orNone(const std::string& path) {
    return path.empty() ? "/dev/null" : path;
}

// Only one outcome is reported. A recorded signal wins over an exit code, and a state holding
// neither prints "(never exited)".
std::string lastExit(const JobState& state) {
    std::string lines;
    if (state.lastSignal) {
        // launchd reports a signalled process with exit code 0 and names the signal on a line of its own.
        lines += "\tlast exit code = 0\n";
        lines += "\tlast terminating signal = " + std::string(::strsignal(*state.lastSignal)) + ": " +
                 std::to_string(*state.lastSignal) + "\n";
    } else if (state.lastExitCode) {
        lines += "\tlast exit code = " + std::to_string(*state.lastExitCode) + "\n";
    } else {
        lines += "\tlast exit code = (never exited)\n";
    }
    return lines;
}

} // namespace

std::string printReport(const ServiceTarget& target, const JobDefinition& job, const JobState& state,
                        bool running) {
    std::string report = target.text() + " = {\n";
    report += "\tactive count = " + std::string(running ? "1" : "0") + "\n";
    report += "\tpath = " + state.definitionPath + "\n";
    report += "\ttype = LaunchAgent\n";
    report += std::string("\tstate = ") + (running ? "running" : "not running") + "\n\n";
    report += "\tprogram = " + job.program + "\n";
    report += "\targuments = {\n";
    for (const std::string& argument : job.arguments) {
        report += "\t\t" + argument + "\n";
    }
    report += "\t}\n\n";
    report += "\tworking directory = " + job.workingDirectory + "\n\n";
    report += "\tstdout path = " + orNone(job.standardOutPath) + "\n";
    report += "\tstderr path = " + orNone(job.standardErrorPath) + "\n";
    // The environment block is left out entirely when the job sets no variables.
    if (!job.environment.empty()) {
        report += "\tenvironment = {\n";
        for (const auto& [name, value] : job.environment) {
            report += "\t\t" + name + " => " + value + "\n";
        }
        report += "\t}\n";
    }
    report += "\n\truns = " + std::to_string(state.runs) + "\n";
    // The pid line follows the caller's `running` flag, not the stored pid.
    if (running) {
        report += "\tpid = " + std::to_string(state.pid) + "\n";
    }
    report += lastExit(state);
    report += "}\n";
    return report;
}

} // namespace kelvane::launchctl
