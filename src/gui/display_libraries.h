#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace kelvane {

// The shared libraries Qt loads while it connects to the display in `environment`, where that can be told
// before Qt starts: on X11 (asked for by name, or chosen by Qt on an X11 session, GNOME's Wayland session
// included, where Qt 6 prefers X11) the xcb plugin, the cursor library it loads, and the compose input
// method unless another one is asked for. Plugins are looked for in `pluginsFolder`; one that is not there
// is left out. Empty anywhere else.
QStringList displayLibrariesToPreload(const QProcessEnvironment& environment, const QString& pluginsFolder);

} // namespace kelvane
