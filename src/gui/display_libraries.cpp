/*
 * Finds the shared libraries Qt will open when it connects to an X11 display, so they can be
 * loaded before Qt starts. qtWillUseX11 decides from QT_QPA_PLATFORM when that is set, and
 * otherwise from DISPLAY, the session type and the GNOME check. displayLibrariesToPreload then
 * lists the xcb plugin, the cursor library and, when no other input method is asked for, the
 * compose plugin. Each plugin is listed only if its file exists.
 */
#include "gui/display_libraries.h"

#include <QFileInfo>

namespace kelvane {

namespace {

// True when either desktop variable holds "gnome" in any case, for example "ubuntu:GNOME".
bool onGnome(const QProcessEnvironment& environment) {
    return environment.value(QStringLiteral("XDG_CURRENT_DESKTOP"))
               .contains(QLatin1String("gnome"), Qt::CaseInsensitive) ||
           environment.value(QStringLiteral("XDG_SESSION_DESKTOP"))
               .contains(QLatin1String("gnome"), Qt::CaseInsensitive);
}

bool qtWillUseX11(const QProcessEnvironment& environment) {
    const QString requested = environment.value(QStringLiteral("QT_QPA_PLATFORM"));
    // An explicit request wins: "xcb;wayland" and "xcb:foo=1" both give true, while "wayland;xcb"
    // gives false.
    if (!requested.isEmpty()) {
        // "first;fallback" and "name:option=value": the plugin tried first is named before both.
        return requested.section(u';', 0, 0).section(u':', 0, 0) == QLatin1String("xcb");
    }
    if (environment.value(QStringLiteral("DISPLAY")).isEmpty()) {
        return false;
    }
    // A Wayland session counts as X11 only on GNOME.
    return environment.value(QStringLiteral("XDG_SESSION_TYPE")) != QLatin1String("wayland") ||
           onGnome(environment);
}

bool qtWillUseComposeInput(const QProcessEnvironment& environment) {
    const QString requested = environment.value(QStringLiteral("QT_IM_MODULE"));
    // An unset module or one named "compose" leaves Qt on its compose plugin.
    return requested.isEmpty() || requested == QLatin1String("compose");
}

} // namespace

QStringList displayLibrariesToPreload(const QProcessEnvironment& environment, const QString& pluginsFolder) {
    QStringList libraries;
    if (!qtWillUseX11(environment)) {
        return libraries;
    }
    const QString x11Plugin = pluginsFolder + QStringLiteral("/platforms/libqxcb.so");
    // Without the xcb plugin the list stays empty, so neither the cursor library nor the compose
    // plugin is listed on its own.
    if (!QFileInfo::exists(x11Plugin)) {
        return libraries;
    }
    // The plugin loads the cursor library by this name when it makes the window's first cursor.
    libraries << x11Plugin << QStringLiteral("libXcursor.so.1");
    const QString composePlugin =
        pluginsFolder + QStringLiteral("/platforminputcontexts/libcomposeplatforminputcontextplugin.so");
    if (qtWillUseComposeInput(environment) && QFileInfo::exists(composePlugin)) {
        libraries << composePlugin;
    }
    return libraries;
}

} // namespace kelvane
