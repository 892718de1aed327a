/*
 * Answers QLabel's size queries itself when the text is plain, wrapped and not selectable, and
 * hands every other case to QLabel. Each query first compares the current text, font and margins
 * with those last answered for and drops the cached hints and heights if they differ. sizeForWidth
 * then rebuilds the shaped text only when the text, the font or the tab setting changed.
 * minimumSizeHint fills both hints at once, and sizeHint relies on that.
 */
#include "gui/wrapping_label.h"

#include <QStyle>
#include <QTimer>

namespace kelvane {

WrappingLabel::WrappingLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
}

bool WrappingLabel::Inputs::operator==(const Inputs& other) const {
    return text == other.text && font == other.font && alignment == other.alignment &&
           contents == other.contents && margin == other.margin && indent == other.indent &&
           frameWidth == other.frameWidth && minimumSize == other.minimumSize &&
           maximumWidth == other.maximumWidth;
}

bool WrappingLabel::measuresItself() const {
    const Qt::TextInteractionFlags laidOutAsDocument =
        Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::TextEditable;
    // Qt's label answers differently for a text that was never set than for one set empty.
    return !text().isEmpty() && wordWrap() && textFormat() == Qt::PlainText &&
           !(textInteractionFlags() & laidOutAsDocument) && WrappedText::canMeasure(text());
}

void WrappingLabel::keepAnswersCurrent() const {
    // QLabel::setText and the other setters are not virtual, so changes are noticed here.
    Inputs now{text(),
               font(),
               static_cast<int>(alignment()),
               contentsMargins(),
               margin(),
               indent(),
               frameWidth(),
               minimumSize(),
               maximumWidth()};
    if (now == answeredFor_) {
        return;
    }
    answeredFor_ = std::move(now);
    hints_.reset();
    heights_.clear();
}

QSize WrappingLabel::sizeForWidth(int width) const {
    // A positive minimum width raises any width asked for, the preferred width's -1 included.
    if (minimumWidth() > 0) {
        width = qMax(width, minimumWidth());
    }
    const QMargins contents = contentsMargins();
    const QSize contentsExtra(contents.left() + contents.right(), contents.top() + contents.bottom());
    int horizontalExtra = 2 * margin();
    int verticalExtra = horizontalExtra;
    const QFontMetrics metrics = fontMetrics();
    const Qt::Alignment align =
        QStyle::visualAlignment(text().isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight, alignment());

    int indentation = indent();
    // A negative indent on a framed label becomes the width of one 'x' less both margins.
    if (indentation < 0 && frameWidth() > 0) {
        indentation = metrics.horizontalAdvance(u'x') - margin() * 2;
    }
    if (indentation > 0) {
        if (align & (Qt::AlignLeft | Qt::AlignRight)) {
            horizontalExtra += indentation;
        }
        if (align & (Qt::AlignTop | Qt::AlignBottom)) {
            verticalExtra += indentation;
        }
    }

    // Tabs expand only for left-aligned text, matching WrappedText's constructor, which sets tab
    // stops only then.
    const bool expandTabs = align.testFlag(Qt::AlignLeft);
    if (!wrapped_ || wrapped_->text() != text() || wrapped_->font() != font() ||
        wrapped_->expandsTabs() != expandTabs) {
        wrapped_ = std::make_unique<WrappedText>(text(), font(), expandTabs);
    }

    const bool preferred = width < 0;
    // Example: an average character width of 7 gives a preferred width of 560, unless the maximum
    // width is smaller.
    if (preferred) {
        width = qMin(metrics.averageCharWidth() * 80, maximumSize().width());
    }
    width -= horizontalExtra + contentsExtra.width();
    QSize textSize = wrapped_->sizeAt(width);
    // Qt's label prefers a narrower block for a short text, as its size hint.
    if (preferred && textSize.height() < 4 * metrics.lineSpacing() && textSize.width() > width / 2) {
        textSize = wrapped_->sizeAt(width / 2);
    }
    if (preferred && textSize.height() < 2 * metrics.lineSpacing() && textSize.width() > width / 4) {
        textSize = wrapped_->sizeAt(width / 4);
    }
    return (QSize(textSize.width() + horizontalExtra, textSize.height() + verticalExtra) + contentsExtra)
        .expandedTo(minimumSize());
}

QSize WrappingLabel::minimumSizeHint() const {
    if (!measuresItself()) {
        return QLabel::minimumSizeHint();
    }
    ensurePolished();
    keepAnswersCurrent();
    if (!hints_) {
        const QSize preferred = sizeForWidth(-1);
        // Width 0 breaks at every word, so the minimum width is the widest word. An unlimited
        // width gives the fewest lines, and so the least height.
        QSize minimum(sizeForWidth(0).width(), sizeForWidth(QWIDGETSIZE_MAX).height());
        minimum.setHeight(qMin(minimum.height(), preferred.height()));
        hints_ = Hints{preferred, minimum};
    }
    return hints_->minimum;
}

QSize WrappingLabel::sizeHint() const {
    if (!measuresItself()) {
        return QLabel::sizeHint();
    }
    // Called qualified, so a subclass override cannot run instead and leave hints_ unset. The call
    // fills hints_, or finds it already filled.
    WrappingLabel::minimumSizeHint();
    return hints_->preferred;
}

int WrappingLabel::heightForWidth(int width) const {
    if (!measuresItself()) {
        return QLabel::heightForWidth(width);
    }
    keepAnswersCurrent();
    // heights_ holds one height per width asked and is emptied whenever the inputs change.
    if (const int* known = heights_.find(width)) {
        return *known;
    }
    return heights_.remember(width, sizeForWidth(width).height());
}

void WrappingLabel::setSelectableByMouse() {
    selectable_ = true;
}

void WrappingLabel::paintEvent(QPaintEvent* event) {
    QLabel::paintEvent(event);
    if (selectable_ && !textInteractionFlags().testFlag(Qt::TextSelectableByMouse)) {
        // Queued through the event loop, so the flags change after this paint. Once they are set,
        // measuresItself returns false and QLabel answers the sizes.
        QTimer::singleShot(0, this, [this] { setTextInteractionFlags(Qt::TextSelectableByMouse); });
    }
}

} // namespace kelvane
