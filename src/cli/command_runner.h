#pragma once

#include "cli/command_line.h"

#include <QTextStream>

namespace kelvane {
class CompanionController;
}

namespace kelvane::cli {

// Runs the start-up task and then the requested command on the controller, printing as it goes; returns
// the exit status. Runs the event loop until every action the command started has finished.
int runCommand(const Request& request, CompanionController& controller, QTextStream& out, QTextStream& err);

} // namespace kelvane::cli
