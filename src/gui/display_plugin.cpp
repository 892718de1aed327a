/*
 * Names the xcb platform plugin file Qt will load, or returns an empty string. It uses the same
 * checks as the library list: QT_QPA_PLATFORM first, then DISPLAY, the session type and the GNOME
 * check.
 */
#include "gui/display_plugin.h"

#include <QFileInfo>

namespace kelvane {

namespace {

bool onGnome(const QProcessEnvironment& environment) {
    return environment.value(QStringLiteral("XDG_CURRENT_DESKTOP"))
               .contains(QLatin1String("gnome"), Qt::CaseInsensitive) ||
           environment.value(QStringLiteral("XDG_SESSION_DESKTOP"))
               .contains(QLatin1String("gnome"), Qt::CaseInsensitive);
}

bool qtWillUseX11(const QProcessEnvironment& environment) {
    const QString requested = environment.value(QStringLiteral("QT_QPA_PLATFORM"));
    if (!requested.isEmpty()) {
        // "first;fallback" and "name:option=value": the plugin tried first is named before both.
        return requested.section(u';', 0, 0).section(u':', 0, 0) == QLatin1String("xcb");
    }
    if (environment.value(QStringLiteral("DISPLAY")).isEmpty()) {
        return false;
    }
    // Without an explicit request, a Wayland session counts as X11 only on GNOME.
    return environment.value(QStringLiteral("XDG_SESSION_TYPE")) != QLatin1String("wayland") ||
           onGnome(environment);
}

} // namespace

QString displayPluginToPreload(const QProcessEnvironment& environment, const QString& pluginsFolder) {
    if (!qtWillUseX11(environment)) {
        return {};
    }
    const QString file = pluginsFolder + QStringLiteral("/platforms/libqxcb.so");
    // When the file is absent the result is empty, not the path.
    return QFileInfo::exists(file) ? file : QString();
}

} // namespace kelvane
