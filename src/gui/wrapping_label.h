#pragma once

#include "gui/answers_by_width.h"
#include "gui/wrapped_text.h"

#include <QLabel>
#include <QMargins>
#include <QString>
#include <memory>
#include <optional>

namespace kelvane {

// A plain-text label that wraps its text to the width it is given. It answers the sizes Qt's label would,
// but shapes its text once for all of them where Qt's shapes it anew for each answer; the answers are kept
// until the text, the font or the margins change.
class WrappingLabel : public QLabel {
    Q_OBJECT

public:
    explicit WrappingLabel(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

    // The text can be selected with the mouse from the label's first paint on. Qt lays a selectable text
    // out as a rich document, several times the work of a plain one, and the heights come out the same:
    // the window's first paint does not wait for it.
    void setSelectableByMouse();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Hints {
        QSize preferred;
        QSize minimum;
    };
    // Everything besides the width that the answers depend on.
    struct Inputs {
        QString text;
        QFont font;
        int alignment = 0;
        QMargins contents;
        int margin = 0;
        int indent = 0;
        int frameWidth = 0;
        QSize minimumSize;
        int maximumWidth = 0;
        bool operator==(const Inputs& other) const;
    };

    // Whether this label's answers are its own; Qt's label answers for a selectable text, which it lays
    // out as a document.
    bool measuresItself() const;
    // Forgets the answers given when anything they depend on has changed since.
    void keepAnswersCurrent() const;
    // What Qt's label answers for its text wrapped into `width`, or at its preferred width for -1.
    QSize sizeForWidth(int width) const;

    bool selectable_ = false;
    mutable Inputs answeredFor_;
    mutable std::unique_ptr<WrappedText> wrapped_;
    mutable std::optional<Hints> hints_;
    mutable AnswersByWidth<int> heights_;
};

} // namespace kelvane
