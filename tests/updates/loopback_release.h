#pragma once

#include "installation_root.h"
#include "signing_key.h"
#include "support/scripted_https_server.h"
#include "updates/appcast_updater.h"

#include <QByteArray>
#include <QTemporaryDir>

namespace kelvane::testing {

// Where the updater tests get their updates: a portable installation of 1.0.0 in a temporary folder, a
// key made for the test, a loopback HTTPS server (signed by the tests' own authority, which the settings
// trust) for the feed and the archive, and a private settings file.
struct LoopbackRelease {
    // Serves a one-item feed at /appcast.xml offering `archive` at /Kelvane.tar.gz as `version`, with the
    // given signature and the description "Faster start-up.".
    void publish(const QByteArray& version, const QByteArray& archive, const QString& signature);

    // The address of `path` on the loopback server.
    QString address(const QString& path) const { return server.url(QStringLiteral("localhost"), path); }

    // The updater's settings for this installation, running `runningVersion`.
    AppcastUpdaterSettings settings(const QString& runningVersion = QStringLiteral("1.0.0")) const;

    InstallationRoot installation;
    ScriptedHttpsServer server;
    SigningKey key;
    QTemporaryDir settingsFolder;
};

} // namespace kelvane::testing
