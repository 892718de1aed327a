#pragma once

#include <QFont>
#include <QSize>
#include <QString>
#include <QTextLayout>

namespace kelvane {

// A plain text word-wrapped to any width, measured as QFontMetrics::boundingRect measures it, but shaped
// only once. Qt shapes the whole text again for every width it is asked about, and a label is asked about
// seven or eight widths before the window first paints.
class WrappedText {
public:
    // `expandTabs` as Qt::TextExpandTabs with left-aligned text: tabs move to the next tab stop instead of
    // becoming spaces.
    WrappedText(const QString& text, const QFont& font, bool expandTabs);
    WrappedText(const WrappedText&) = delete;
    WrappedText& operator=(const WrappedText&) = delete;

    // Texts holding several length variants (separated by U+009C) are chosen among by the width they are
    // drawn in, which measuring alone does not do.
    static bool canMeasure(const QString& text);

    const QString& text() const { return text_; }
    const QFont& font() const { return font_; }
    bool expandsTabs() const { return expandTabs_; }

    // The size of the text broken into lines no wider than `width` where it can be: a word longer than the
    // width overflows it.
    QSize sizeAt(int width);

private:
    QString text_;
    QFont font_;
    bool expandTabs_;
    qreal leading_;
    qreal emptyHeight_;
    // Kept in the middle of a layout: lines are cleared and laid out again for each width, while the shaped
    // glyphs stay.
    QTextLayout layout_;
};

} // namespace kelvane
