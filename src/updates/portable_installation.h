#pragma once

#include <QCoreApplication>
#include <QDateTime>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

namespace kelvane {

// Whether a leftover of an earlier update cycle (a staging folder, a download, a link at a temporary name)
// may be removed now. Another process may still be using a recent one, so the default sweeps only what
// has not changed for leftoverAge; whoever holds the per-user lock for update work may sweep everything.
using SweepPermission = std::function<bool(const QString& path, const QDateTime& lastChanged)>;
inline constexpr std::chrono::minutes leftoverAge{10};
SweepPermission sweepOnlyOldLeftovers();

// A self-contained installation that updates itself: every version lives in its own folder made by
// `cmake --install` (bin/, share/…) below <root>/versions/, and <root>/current is a symbolic link to the
// folder in use. The application runs as <root>/current/bin/kelvane, so its canonical path is
// <root>/versions/<version>/bin/kelvane. New versions are unpacked by kelvane-update-installer (see
// update-installer/version_unpacking.h).
class PortableInstallation {
    Q_DECLARE_TR_FUNCTIONS(PortableInstallation)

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

    // Points current at versionFolder (inside versionsFolder()) in one step: a new link at a temporary
    // name is renamed over the old one, so current always names one complete version. Throws
    // UpdateError when it cannot. The switch is flushed to disk before this returns; then every version
    // but the new one and the one current named before is removed.
    void switchCurrentTo(const QString& versionFolder) const;

    // Removes what interrupted update cycles left: versions/.unpacking-*, versions/.download-* and
    // .current-* in the root, each only when maySweep allows it. Nothing here is ever followed.
    void removeLeftovers(const SweepPermission& maySweep = sweepOnlyOldLeftovers()) const;

private:
    QString root_;
};

} // namespace kelvane
