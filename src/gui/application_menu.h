#pragma once

class QMainWindow;
class QMenu;

namespace kelvane {

class CompanionController;
class MacUpdateCoordinator;

// The "Kelvane" menu: "About Kelvane", "Open Gallery", a separator, "Check for Updates…", a separator,
// "Quit". On macOS the items take their places in the application menu.
QMenu* addApplicationMenu(QMainWindow& window, CompanionController& controller,
                          MacUpdateCoordinator& updates);

} // namespace kelvane
