#pragma once

#include <QByteArray>
#include <QString>

namespace kelvane::testing {

// The whole file, or nothing when it cannot be read.
QByteArray readFile(const QString& path);
// Replaces the file's contents; throws when it cannot.
void writeFile(const QString& path, const QByteArray& contents);

} // namespace kelvane::testing
