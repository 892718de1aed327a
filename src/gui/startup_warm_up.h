#pragma once

#include <latch>
#include <thread>
#include <vector>

namespace kelvane {

// Starts the slowest parts of Qt's own start-up on a second thread before the main thread gets to them:
// loading the libraries Qt is about to load for the display (on X11 the xcb plugin and the libraries
// under it, a few milliseconds of the dynamic loader's work) and reading the desktop's font catalogue
// (fontconfig's configuration and cache, read once per process). macOS needs neither. The thread is joined
// when this goes away.
class StartupWarmUp {
public:
    StartupWarmUp();
    ~StartupWarmUp();
    StartupWarmUp(const StartupWarmUp&) = delete;
    StartupWarmUp& operator=(const StartupWarmUp&) = delete;

    // Lets go of the display libraries once Qt has loaded its own: Qt holds those it chose, and one it did
    // not choose is unloaded again.
    void releaseDisplayLibraries();

private:
    std::vector<void*> displayLibraries_;
    std::latch displayLibrariesLoaded_{1};
    // Last, so that it starts once the members it writes exist.
    std::thread worker_;
};

} // namespace kelvane
