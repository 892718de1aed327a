/*
 * Returns the first candidate path that is a regular file this user may execute, checking each
 * path anew on every call.
 */
#include "platform/executables.h"

#include <QFileInfo>

namespace kelvane {

std::optional<QString> firstExecutable(const QStringList& candidates) {
    for (const QString& candidate : candidates) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable()) {
            return candidate;
        }
    }
    return std::nullopt;
}

} // namespace kelvane
