// launchctl for Linux: the four command lines the application sends to launchd, answered with launchd's
// statuses and texts, the per-user supervisor that keeps loaded jobs running, and the command the login
// entry runs to load the LaunchAgents folder as launchd does at login.
#include "commands.h"
#include "login_entry.h"
#include "supervisor.h"

#include <iostream>
#include <string>
#include <vector>

using namespace kelvane::launchctl;

int main(int argc, char** argv) {
    const std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (words.empty()) {
        std::cerr << "Usage: launchctl <subcommand> ...\n"
                     "\tbootstrap <domain-target> <service-path>\n"
                     "\tbootout <service-target>\n"
                     "\tenable <service-target>\n"
                     "\tprint <service-target>\n"
                     "\tload-login-agents [<folder>]\n";
        return usageStatus;
    }
    const std::string& subcommand = words.front();
    const std::vector<std::string> arguments(words.begin() + 1, words.end());
    if (subcommand == "bootstrap") {
        return bootstrap(arguments);
    }
    if (subcommand == "bootout") {
        return bootout(arguments);
    }
    if (subcommand == "enable") {
        return enable(arguments);
    }
    if (subcommand == "print") {
        return print(arguments);
    }
    if (subcommand == loadLoginAgentsCommand) {
        return loadLoginAgents(arguments);
    }
    if (subcommand == supervisorCommand && arguments.size() == 2) {
        return runSupervisor(arguments[0], arguments[1]);
    }
    std::cerr << "Unrecognized subcommand: " << subcommand << "\n";
    return usageStatus;
}
