#pragma once

#include "updates/portable_installation.h"

#include <QString>

namespace kelvane {

struct VersionArchive {
    QString version;     // as the feed offers it
    QString archivePath; // verified already
    QString programName; // bin/<programName> must be in it
    QString runningVersion;
};

// Unpacks the archive into a staging folder inside the installation's versions folder, checks that it
// holds bin/<programName> and that its share/kelvane/version (inside the signed archive, unlike the feed's
// label) is exactly the offered version and newer than the running one, flushes it to disk, and only then
// moves it to folderFor(version), replacing whatever was there (a link there is removed, never followed).
// Returns the new folder, not yet current; throws UpdateError and leaves nothing behind on failure.
QString unpackVersion(const PortableInstallation& installation, const VersionArchive& archive);

} // namespace kelvane
