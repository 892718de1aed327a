#pragma once

#include "updates/updater.h"

#include <memory>
#include <optional>

namespace kelvane::testing {

// An updater that does nothing by itself: the test reads what was asked of it and plays its callbacks
// through the delegate it was given.
class ScriptedUpdater : public Updater {
public:
    bool automaticallyChecksForUpdates() const override { return automaticChecks; }
    void checkForUpdatesInBackground() override { ++backgroundChecks; }
    bool canCheckForUpdates() const override { return canCheck_; }
    void checkForUpdates() override { ++userChecks; }
    std::optional<QString> unavailableReason() const override { return reason; }

    void setCanCheck(bool value) {
        if (canCheck_ != value) {
            canCheck_ = value;
            emit canCheckForUpdatesChanged();
        }
    }

    bool automaticChecks = true;
    std::optional<QString> reason;
    int backgroundChecks = 0;
    int userChecks = 0;
    UpdaterDelegate* delegate = nullptr;

private:
    bool canCheck_ = true;
};

// Builds ScriptedUpdaters and remembers the last one, with the delegate it was started with.
struct ScriptedUpdaterFactory {
    UpdaterFactory factory() {
        return [this](UpdaterDelegate& delegate) {
            auto updater = std::make_unique<ScriptedUpdater>();
            updater->automaticChecks = automaticChecks;
            updater->reason = reason;
            updater->delegate = &delegate;
            last = updater.get();
            return updater;
        };
    }

    bool automaticChecks = true;
    std::optional<QString> reason;
    ScriptedUpdater* last = nullptr;
};

} // namespace kelvane::testing
