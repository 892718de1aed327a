#include "gui/wrapping_label.h"

#include <QEvent>
#include <QTimer>

namespace kelvane {

WrappingLabel::WrappingLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
}

int WrappingLabel::heightForWidth(int width) const {
    // QLabel::setText is not virtual, so a changed text is noticed here.
    if (text() != answeredText_ || contentsMargins() != answeredMargins_) {
        heights_.clear();
        answeredText_ = text();
        answeredMargins_ = contentsMargins();
    }
    if (const int* known = heights_.find(width)) {
        return *known;
    }
    return heights_.remember(width, QLabel::heightForWidth(width));
}

void WrappingLabel::setSelectableByMouse() {
    selectable_ = true;
}

void WrappingLabel::paintEvent(QPaintEvent* event) {
    QLabel::paintEvent(event);
    if (selectable_ && !textInteractionFlags().testFlag(Qt::TextSelectableByMouse)) {
        QTimer::singleShot(0, this, [this] { setTextInteractionFlags(Qt::TextSelectableByMouse); });
    }
}

void WrappingLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        heights_.clear();
    }
    QLabel::changeEvent(event);
}

} // namespace kelvane
