#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace kelvane {

// The first of `candidates` that is an executable file for this user (symbolic links followed). Nothing
// is cached, so a program installed or removed while the application runs is seen at the next call.
std::optional<QString> firstExecutable(const QStringList& candidates);

} // namespace kelvane
