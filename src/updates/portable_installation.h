#pragma once

#include <QString>
#include <optional>

namespace kelvane {

// A self-contained installation that updates itself: every version lives in its own folder made by
// `cmake --install` (bin/, share/…) below <root>/versions/, and <root>/current is a symbolic link to the
// folder in use. The application runs as <root>/current/bin/kelvane, so its canonical path is
// <root>/versions/<version>/bin/kelvane.
class PortableInstallation {
public:
    // The installation the executable at executablePath belongs to, when it is laid out as above and
    // Kelvane may write to <root> and <root>/versions; absent for anything else (a package manager's
    // /usr/bin, a build folder).
    static std::optional<PortableInstallation> containing(const QString& executablePath);

    explicit PortableInstallation(QString root) : root_(std::move(root)) {}

    const QString& root() const { return root_; }
    QString versionsFolder() const;
    QString currentLink() const;
    // Where a version is installed; throws UpdateError when the version cannot name a folder.
    QString folderFor(const QString& version) const;
    // The program of the same name in the folder current points to.
    QString currentProgram(const QString& programName) const;

    // Unpacks the archive into a staging folder inside versionsFolder(), checks that it holds
    // bin/<programName>, and only then moves it to folderFor(version), replacing an earlier unfinished
    // copy of that version. Returns the new folder; throws UpdateError and leaves nothing behind on failure.
    QString unpackVersion(const QString& version, const QString& archivePath,
                          const QString& programName) const;

    // Points current at versionFolder (inside versionsFolder()) in one step: a new link at a temporary
    // name is renamed over the old one, so current always names one complete version. Throws
    // UpdateError when it cannot.
    void switchCurrentTo(const QString& versionFolder) const;

private:
    QString root_;
};

} // namespace kelvane
