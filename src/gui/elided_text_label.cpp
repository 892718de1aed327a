/*
 * Breaks the text into lines at a given width, up to maximumLines_. The last allowed line holds
 * all the remaining text, cut with "…" when it does not fit. Lines are cached per width in lines_,
 * and the text is shaped once in shaped_. setText and font or style changes clear both caches.
 * heightForWidth and paintEvent read the same cached lines, so the measured height matches what is
 * drawn.
 */
#include "gui/elided_text_label.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>

namespace kelvane {

namespace {

const QChar ellipsis(0x2026);

// The longest start of `text` that fits `width` with "…" after it.
QString elide(const QString& text, const QFontMetrics& metrics, int width) {
    qsizetype fits = 0;
    qsizetype tooLong = text.size() + 1;
    // Binary search over the prefix length. fits is the longest length known to fit and tooLong
    // the shortest known not to; for a 10-character text it tries 5, then 2 or 8, and so on.
    while (tooLong - fits > 1) {
        const qsizetype middle = (fits + tooLong) / 2;
        if (metrics.horizontalAdvance(text.left(middle) + ellipsis) <= width) {
            fits = middle;
        } else {
            tooLong = middle;
        }
    }
    // Trailing spaces are dropped so "…" follows the last word. When no character fits, the result
    // is "…" alone.
    return text.left(fits).trimmed() + ellipsis;
}

} // namespace

ElidedTextLabel::ElidedTextLabel(int maximumLines, QWidget* parent)
    : QWidget(parent), maximumLines_(maximumLines) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ElidedTextLabel::setText(const QString& text) {
    // The same text keeps both caches and triggers no relayout.
    if (text == text_) {
        return;
    }
    text_ = text;
    lines_.clear();
    shaped_.reset();
    setToolTip(text);
    updateGeometry();
    update();
}

QStringList ElidedTextLabel::linesFor(int width) const {
    if (const QStringList* known = lines_.find(width)) {
        return *known;
    }
    return lines_.remember(width, layOutLines(width));
}

QTextLayout& ElidedTextLabel::shaped() const {
    if (!shaped_) {
        shaped_ = std::make_unique<QTextLayout>(text_, font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        shaped_->setTextOption(option);
        shaped_->setCacheEnabled(true);
        // Never ended: clearing the lines keeps the shaped glyphs, where a new layout would shape anew.
        shaped_->beginLayout();
    }
    return *shaped_;
}

QStringList ElidedTextLabel::layOutLines(int width) const {
    QStringList lines;
    if (text_.isEmpty() || width <= 0) {
        return lines;
    }
    QTextLayout& layout = shaped();
    // Drops the previous width's lines but keeps the shaped glyphs.
    layout.clearLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // When the last allowed line is reached, for example the second of 2, it takes everything
        // from its start instead of the layout's break. With maximumLines_ at 0 or below this
        // never holds and every line is kept.
        if (lines.size() == maximumLines_ - 1) {
            const QString rest = text_.mid(line.textStart());
            const QFontMetrics metrics(font());
            // The rest is measured as one line: it is kept whole if it fits and cut otherwise.
            lines.append(metrics.horizontalAdvance(rest) <= width ? rest : elide(rest, metrics, width));
            break;
        }
        // Trimming drops the space left at the break.
        lines.append(text_.mid(line.textStart(), line.textLength()).trimmed());
    }
    return lines;
}

QSize ElidedTextLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    // The preferred width is the text on one line, capped at 40 average characters.
    const int width = qMin(metrics.horizontalAdvance(text_), 40 * metrics.averageCharWidth());
    return {width, heightForWidth(width)};
}

QSize ElidedTextLabel::minimumSizeHint() const {
    const QFontMetrics metrics(font());
    return {8 * metrics.averageCharWidth(), metrics.height()};
}

int ElidedTextLabel::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    // An empty text still takes one line's height.
    const auto lineCount = qMax<qsizetype>(1, linesFor(width - margins.left() - margins.right()).size());
    return static_cast<int>(lineCount) * QFontMetrics(font()).lineSpacing() + margins.top() +
           margins.bottom();
}

void ElidedTextLabel::changeEvent(QEvent* event) {
    // Glyph widths change with the font or style, so the cached lines and shaping are stale.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        lines_.clear();
        shaped_.reset();
    }
    QWidget::changeEvent(event);
}

void ElidedTextLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    const QFontMetrics metrics(font());
    const QRect area = contentsRect();
    int top = area.top();
    for (const QString& line : shownLines()) {
        painter.drawText(QRect(area.left(), top, area.width(), metrics.height()),
                         Qt::AlignLeft | Qt::AlignTop, line);
        top += metrics.lineSpacing();
    }
}

} // namespace kelvane
