/*
 * Builds a throwaway portable installation on disk for the updater tests and reads it back. The
 * constructor lays out versions/1.0.0 with an executable script that prints 1.0.0 and an agent
 * resource, then points a relative link named current at it. Every path comes from root(), the
 * canonical form of the temporary folder, so it compares equal to paths the code under test
 * resolves through links.
 */
#include "installation_root.h"

#include "support/files.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <stdexcept>
#include <unistd.h>

namespace kelvane::testing {

InstallationRoot::InstallationRoot() {
    const QString version = root() + QStringLiteral("/versions/1.0.0");
    if (!QDir().mkpath(version + QStringLiteral("/bin")) ||
        !QDir().mkpath(version + QStringLiteral("/share/kelvane/resources/agent"))) {
        // Throwing stops the test before it can run against a half-built layout.
        throw std::runtime_error("could not lay out a test installation");
    }
    writeFile(version + QStringLiteral("/bin/kelvane"), "#!/bin/sh\necho 1.0.0\n");
    QFile::setPermissions(version + QStringLiteral("/bin/kelvane"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    writeFile(version + QStringLiteral("/share/kelvane/resources/agent/server.mjs"), "// agent 1.0.0\n");
    // The target is relative, so currentTarget() later returns exactly versions/1.0.0 and tests
    // can compare it as text.
    if (::symlink("versions/1.0.0", QFile::encodeName(root() + QStringLiteral("/current")).constData()) !=
        0) {
        throw std::runtime_error("could not link the current version");
    }
}

QString InstallationRoot::root() const {
    return QDir(folder_.path()).canonicalPath();
}

QString InstallationRoot::program() const {
    return root() + QStringLiteral("/current/bin/kelvane");
}

QString InstallationRoot::currentTarget() const {
    // readlink writes no terminator; the zeroed buffer and the byte held back leave room for one,
    // and the returned length cuts the text.
    char target[4096] = {};
    const ssize_t length = ::readlink(QFile::encodeName(root() + QStringLiteral("/current")).constData(),
                                      target, sizeof target - 1);
    // A negative length, as when current is missing or is not a link, gives an empty string.
    return length < 0 ? QString() : QFile::decodeName(QByteArray(target, length));
}

QStringList InstallationRoot::everything() const {
    QStringList paths;
    // Hidden and System bring in dot-named leftovers and dangling links; without FollowSymlinks
    // the iterator does not descend through links.
    QDirIterator entries(root(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        paths.append(QDir(root()).relativeFilePath(entries.next()));
    }
    // Sorting makes two snapshots comparable whatever order the directory gives.
    paths.sort();
    return paths;
}

} // namespace kelvane::testing
