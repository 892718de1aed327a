#pragma once

#include <thread>
#include <vector>

namespace kelvane {

// Starts the slowest parts of Qt's own start-up on a second thread before the main thread gets to them:
// loading the libraries Qt is about to load for the display (on X11 the xcb plugin and the libraries
// under it, a few milliseconds of the dynamic loader's work) and reading the desktop's font catalogue
// (fontconfig's configuration and cache, read once per process). macOS needs neither.
class StartupWarmUp {
public:
    StartupWarmUp();
    ~StartupWarmUp();
    StartupWarmUp(const StartupWarmUp&) = delete;
    StartupWarmUp& operator=(const StartupWarmUp&) = delete;

    // Waits for the thread, then lets go of the display libraries. Called once QApplication stands: Qt
    // holds the libraries it chose by then (one it did not choose is unloaded again), the window is about
    // to need the fonts, and the font catalogue must be read before QApplication goes, which destroys it.
    void finish();

private:
    std::vector<void*> displayLibraries_;
    // Last, so that it starts once the members it writes exist.
    std::thread worker_;
};

} // namespace kelvane
