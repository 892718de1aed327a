#include "updates/production_updater.h"

namespace kelvane {

namespace {

// Placeholder until the appcast updater lands: never checks.
class InactiveUpdater : public Updater {
public:
    bool automaticallyChecksForUpdates() const override { return false; }
    void checkForUpdatesInBackground() override {}
    bool canCheckForUpdates() const override { return false; }
    void checkForUpdates() override {}
};

} // namespace

UpdaterFactory productionUpdaterFactory(UpdateUserDriver&) {
    return [](UpdaterDelegate&) { return std::make_unique<InactiveUpdater>(); };
}

} // namespace kelvane
