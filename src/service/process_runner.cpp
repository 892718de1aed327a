#include "service/process_runner.h"

namespace kelvane {

ProcessResult runProcess(const QString& executable, const QStringList& arguments,
                         const std::optional<EnvironmentOverrides>& environment) {
    DecodedChildOutput result = runAndDecode(executable, arguments, environment);
    return ProcessResult{
        .status = result.status, .output = std::move(result.output), .error = std::move(result.error)};
}

} // namespace kelvane
