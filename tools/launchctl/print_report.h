#pragma once

#include "job_definition.h"
#include "job_state.h"
#include "targets.h"

#include <string>

namespace kelvane::launchctl {

// The `print` report in launchd's shape. "state = running" appears only when `running` is true.
std::string printReport(const ServiceTarget& target, const JobDefinition& job, const JobState& state,
                        bool running);

} // namespace kelvane::launchctl
