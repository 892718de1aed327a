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

protected:
    void changeEvent(QEvent* event) override;

private:
    mutable QString answeredText_;
    mutable QMargins answeredMargins_;
    mutable AnswersByWidth<int> heights_;
};

} // namespace kelvane
