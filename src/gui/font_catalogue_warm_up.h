#pragma once

#include <thread>

namespace kelvane {

// Reads the desktop's font catalogue on a second thread while Qt connects to the display, so that it is
// ready when the window first measures its text instead of holding up the first paint. On Linux that is
// fontconfig's configuration and font cache, read once per process; on macOS Core Text needs no such
// start. The thread is joined when this goes away.
class FontCatalogueWarmUp {
public:
    FontCatalogueWarmUp();
    ~FontCatalogueWarmUp();
    FontCatalogueWarmUp(const FontCatalogueWarmUp&) = delete;
    FontCatalogueWarmUp& operator=(const FontCatalogueWarmUp&) = delete;

private:
    std::thread reader_;
};

} // namespace kelvane
