#pragma once

#include "gui/answers_by_width.h"

#include <QLabel>
#include <QMargins>
#include <QString>

namespace kelvane {

// A plain-text label that wraps its text to the width it is given. Qt's label lays its text out anew each
// time it is asked how tall it would be; the answers are kept until the text, the font or the margins
// change.
class WrappingLabel : public QLabel {
    Q_OBJECT

public:
    explicit WrappingLabel(QWidget* parent = nullptr);

    int heightForWidth(int width) const override;

    // The text can be selected with the mouse from the label's first paint on. Qt lays a selectable text
    // out as a rich document, several times the work of a plain one, and the heights come out the same:
    // the window's first paint does not wait for it.
    void setSelectableByMouse();

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool selectable_ = false;
    mutable QString answeredText_;
    mutable QMargins answeredMargins_;
    mutable AnswersByWidth<int> heights_;
};

} // namespace kelvane
