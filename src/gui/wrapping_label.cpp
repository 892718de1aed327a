#include "gui/wrapping_label.h"

#include <QEvent>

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

void WrappingLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        heights_.clear();
    }
    QLabel::changeEvent(event);
}

} // namespace kelvane
