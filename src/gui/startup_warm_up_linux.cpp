#include "gui/display_libraries.h"
#include "gui/startup_warm_up.h"

#include <QFile>
#include <QLibraryInfo>
#include <QProcessEnvironment>
#include <dlfcn.h>
#include <fontconfig/fontconfig.h>

namespace kelvane {

// Qt loads the same files when it chooses the same plugins: the dynamic loader then finds them loaded (or
// waits for this thread to finish loading them) instead of loading them anew.
//
// fontconfig builds its configuration once and publishes it atomically: should Qt ask before this thread
// is done, it builds one of its own and the later of the two is dropped, so nothing waits on the other.
StartupWarmUp::StartupWarmUp()
    : worker_([this, libraries = displayLibrariesToPreload(QProcessEnvironment::systemEnvironment(),
                                                           QLibraryInfo::path(QLibraryInfo::PluginsPath))] {
          for (const QString& library : libraries) {
              if (void* loaded = dlopen(QFile::encodeName(library).constData(), RTLD_LAZY | RTLD_LOCAL)) {
                  displayLibraries_.push_back(loaded);
              }
          }
          FcInit();
      }) {}

StartupWarmUp::~StartupWarmUp() {
    finish();
}

void StartupWarmUp::finish() {
    if (worker_.joinable()) {
        worker_.join();
    }
    for (void* loaded : displayLibraries_) {
        dlclose(loaded);
    }
    displayLibraries_.clear();
}

} // namespace kelvane
