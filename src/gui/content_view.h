#pragma once

#include "gui/status_window.h"

namespace kelvane {

class MacUpdateCoordinator;

// The window's content over the controller and the update coordinator.
class ContentView : public StatusWindow {
    Q_OBJECT

public:
    ContentView(CompanionController& controller, MacUpdateCoordinator& updates, QWidget* parent = nullptr);

signals:
    // Once, after the first paint.
    void firstPainted();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool painted_ = false;
};

} // namespace kelvane
