#pragma once

#include <QStringList>
#include <QTemporaryDir>

namespace kelvane::testing {

// A portable installation of version 1.0.0 in a temporary folder: <root>/versions/1.0.0 with bin/kelvane
// and its resources, and <root>/current linked to it.
class InstallationRoot {
public:
    InstallationRoot();

    QString root() const;
    QString program() const; // <root>/current/bin/kelvane
    // Where current points, as written in the link.
    QString currentTarget() const;
    // Every path below the root, relative to it, sorted; links are listed, not followed.
    QStringList everything() const;

private:
    QTemporaryDir folder_;
};

} // namespace kelvane::testing
