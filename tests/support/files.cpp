/*
 * Whole-file helpers: a read that yields empty bytes on failure, and a write that throws on a
 * failed open or a short write.
 */
#include "support/files.h"

#include <QFile>
#include <stdexcept>

namespace kelvane::testing {

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& contents) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(contents) != contents.size()) {
        throw std::runtime_error("could not write a test file");
    }
}

} // namespace kelvane::testing
