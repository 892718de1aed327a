#include "gui/content_view.h"

#include <QTimer>

namespace kelvane {

ContentView::ContentView(CompanionController& controller, MacUpdateCoordinator&, QWidget* parent)
    : StatusWindow(controller, parent) {}

void ContentView::paintEvent(QPaintEvent* event) {
    StatusWindow::paintEvent(event);
    if (!painted_) {
        painted_ = true;
        QTimer::singleShot(0, this, &ContentView::firstPainted);
    }
}

} // namespace kelvane
