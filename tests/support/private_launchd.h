#pragma once

#include "support/temp_home.h"

#include <QTemporaryDir>
#include <QtGlobal>

namespace kelvane::testing {

// The real launchctl stand-in in a launchd domain of the test's own: while it lives, XDG_RUNTIME_DIR
// points at a private folder, the home's platform runs the built stand-in as this user, and the
// configuration gives the agent a free port. The companion's agent is booted out when it goes, so no
// agent outlives its test.
class PrivateLaunchd {
public:
    explicit PrivateLaunchd(TempHome& home);
    ~PrivateLaunchd();
    PrivateLaunchd(const PrivateLaunchd&) = delete;
    PrivateLaunchd& operator=(const PrivateLaunchd&) = delete;

    quint16 agentPort() const { return port_; }
    QString healthURL() const;

private:
    QTemporaryDir runtimeFolder_;
    TempHome& home_;
    quint16 port_;
};

} // namespace kelvane::testing
