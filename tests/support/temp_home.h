#pragma once

#include "platform/platform.h"

#include <QString>
#include <QTemporaryDir>
#include <optional>

namespace kelvane::testing {

// A private home folder laid out like a user's, with a Platform whose bases all point into it. The
// resources base is the build tree's real resources folder unless a test asks for none.
class TempHome {
public:
    TempHome();

    const QString& path() const { return path_; }
    Platform platform(std::optional<QString> shortVersion = QStringLiteral("1.0.0")) const;

    // Writes `contents` to `relativePath` below the home folder, creating folders; returns the full path.
    QString writeFile(const QString& relativePath, const QByteArray& contents) const;
    // Writes an executable shell script; returns its full path.
    QString writeScript(const QString& relativePath, const QByteArray& body) const;

    std::optional<QString> resources = QStringLiteral(KELVANE_RESOURCES_DIR);
    QStringList tailscaleCandidates;
    QString launchctl = QStringLiteral("/nonexistent/launchctl");
    std::uint32_t uid = 501;

private:
    QTemporaryDir directory_;
    QString path_;
};

} // namespace kelvane::testing
