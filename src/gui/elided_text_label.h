#pragma once

#include "gui/answers_by_width.h"

#include <QString>
#include <QStringList>
#include <QTextLayout>
#include <QWidget>
#include <memory>

namespace kelvane {

// Wrapped text cut after a number of lines: the last line shown ends in "…" when more would follow. The
// whole text stays available as the tool tip.
class ElidedTextLabel : public QWidget {
    Q_OBJECT

public:
    explicit ElidedTextLabel(int maximumLines, QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return text_; }
    // The lines as drawn at the current width.
    QStringList shownLines() const { return linesFor(contentsRect().width()); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QStringList linesFor(int width) const;
    QStringList layOutLines(int width) const;
    // The text shaped once, in the middle of a layout that is broken into lines again for each width.
    QTextLayout& shaped() const;

    int maximumLines_;
    QString text_;
    mutable AnswersByWidth<QStringList> lines_;
    mutable std::unique_ptr<QTextLayout> shaped_;
};

} // namespace kelvane
