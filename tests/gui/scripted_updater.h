#pragma once

#include "updates/updater.h"

namespace kelvane::testing {

// An updater whose answers the test sets and whose delegate the test calls, as the real updater would.
class ScriptedUpdater : public Updater {
public:
    explicit ScriptedUpdater(UpdaterDelegate& delegate) : delegate(delegate) {}

    bool automaticallyChecksForUpdates() const override { return false; }
    void checkForUpdatesInBackground() override { ++backgroundChecks; }
    bool canCheckForUpdates() const override { return canCheck; }
    void checkForUpdates() override { ++userChecks; }

    void setCanCheck(bool value) {
        canCheck = value;
        emit canCheckForUpdatesChanged();
    }

    UpdaterDelegate& delegate;
    bool canCheck = true;
    int backgroundChecks = 0;
    int userChecks = 0;
};

// An update as the feed offers it, by its version.
inline UpdateItem updateTo(const QString& version) {
    UpdateItem item;
    item.version = version;
    item.displayVersion = version;
    return item;
}

} // namespace kelvane::testing
