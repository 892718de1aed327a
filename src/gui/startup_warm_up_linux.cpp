#include "gui/display_plugin.h"
#include "gui/startup_warm_up.h"

#include <QFile>
#include <QLibraryInfo>
#include <QProcessEnvironment>
#include <dlfcn.h>
#include <fontconfig/fontconfig.h>

namespace kelvane {

// Qt loads the same file when it chooses the same plugin: the dynamic loader then finds it loaded (or
// waits for this thread to finish loading it) instead of loading it anew.
//
// fontconfig builds its configuration once and publishes it atomically: should Qt ask before this thread
// is done, it builds one of its own and the later of the two is dropped, so nothing waits on the other.
StartupWarmUp::StartupWarmUp()
    : worker_([this, plugin = QFile::encodeName(
                         displayPluginToPreload(QProcessEnvironment::systemEnvironment(),
                                                QLibraryInfo::path(QLibraryInfo::PluginsPath)))] {
          if (!plugin.isEmpty()) {
              displayPlugin_ = dlopen(plugin.constData(), RTLD_LAZY | RTLD_LOCAL);
          }
          displayPluginLoaded_.count_down();
          FcInit();
      }) {}

StartupWarmUp::~StartupWarmUp() {
    releaseDisplayPlugin();
    worker_.join();
}

void StartupWarmUp::releaseDisplayPlugin() {
    displayPluginLoaded_.wait();
    if (displayPlugin_ != nullptr) {
        dlclose(displayPlugin_);
        displayPlugin_ = nullptr;
    }
}

} // namespace kelvane
