#pragma once

#include <QProcessEnvironment>
#include <QString>

namespace kelvane {

// The file of the display plugin Qt will load in `environment`, where that can be told before Qt starts:
// the X11 plugin, asked for by name or chosen by Qt on an X11 session (GNOME's Wayland session included,
// where Qt 6 prefers X11). Empty anywhere else, and when the plugin is not in `pluginsFolder`.
QString displayPluginToPreload(const QProcessEnvironment& environment, const QString& pluginsFolder);

} // namespace kelvane
