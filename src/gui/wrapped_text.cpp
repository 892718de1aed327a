#include "gui/wrapped_text.h"

#include <QFontMetricsF>
#include <QRectF>
#include <QTextOption>

namespace kelvane {

namespace {

const QChar lengthVariantSeparator(0x9c);

// The same characters QPainter and QFontMetrics rewrite before laying a text out.
QString asLaidOut(QString text, bool expandTabs) {
    for (QChar& character : text) {
        if (character == u'\r' || (character == u'\t' && !expandTabs)) {
            character = u' ';
        } else if (character == u'\n') {
            character = QChar::LineSeparator;
        }
    }
    return text;
}

} // namespace

WrappedText::WrappedText(const QString& text, const QFont& font, bool expandTabs)
    : text_(text), font_(font), expandTabs_(expandTabs), leading_(QFontMetricsF(font).leading()),
      emptyHeight_(QFontMetricsF(font).height()), layout_(asLaidOut(text, expandTabs), font) {
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    option.setAlignment(Qt::AlignLeft);
    if (expandTabs) {
        // Qt's text drawing puts tab stops eight widths of "x" apart, not at its layouts' default.
        option.setTabStopDistance(qRound(QFontMetricsF(font).horizontalAdvance(u'x') * 8));
    }
    layout_.setTextOption(option);
    layout_.setCacheEnabled(true);
    layout_.beginLayout();
}

bool WrappedText::canMeasure(const QString& text) {
    return !text.contains(lengthVariantSeparator);
}

QSize WrappedText::sizeAt(int width) {
    if (text_.isEmpty()) {
        return QRectF(0, 0, 0, emptyHeight_).toAlignedRect().size();
    }
    const qreal lineWidth = qMax(0, width);
    layout_.clearLayout();
    qreal widest = 0;
    qreal height = -leading_;
    for (QTextLine line = layout_.createLine(); line.isValid(); line = layout_.createLine()) {
        line.setLineWidth(lineWidth);
        // Lines start on whole pixels, as when drawn.
        height = qCeil(height + leading_);
        line.setPosition(QPointF(0, height));
        height += line.height();
        widest = qMax(widest, line.naturalTextWidth());
    }
    return QRectF(0, 0, widest, height).toAlignedRect().size();
}

} // namespace kelvane
