/*
 * Defines two push buttons that paint part of themselves. ProminentButton fills a rounded
 * rectangle with the accent fill from its palette and leaves only the label to the style.
 * LinkButton keeps the style's flat button with link-coloured text. Both draw their own focus ring
 * in the button's text colour, and only when focus arrived by keyboard.
 */
#include "gui/styled_buttons.h"

#include "gui/semantic_style.h"

#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace kelvane {

namespace {

constexpr qreal focusRingWidth = 2;
constexpr qreal focusRingRadius = 4;
constexpr qreal prominentCornerRadius = 6;
// QColor::darker divides the brightness by factor/100, so 115 leaves about 87% of the fill's
// brightness while pressed.
constexpr int pressedDarkening = 115;

// The style shows focus only after the keyboard moved it, not after a click; so do we.
bool showsKeyboardFocus(const QPushButton& button) {
    QStyleOptionButton option;
    // initFrom copies the widget's focus state, including whether the last focus change came from
    // the keyboard.
    option.initFrom(&button);
    return option.state.testFlag(QStyle::State_HasFocus) &&
           option.state.testFlag(QStyle::State_KeyboardFocusChange);
}

void paintFocusRing(QWidget& widget, const QRectF& area, const QColor& color) {
    QPainter painter(&widget);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, focusRingWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(area, focusRingRadius, focusRingRadius);
}

} // namespace

ProminentButton::ProminentButton(QWidget* parent) : QPushButton(parent) {
    QPalette colors = palette();
    const QColor fill = prominentFill(colors);
    // Only the active and inactive groups are changed; the disabled group keeps the style's
    // colours, so a disabled button does not look prominent.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        colors.setColor(group, QPalette::Button, fill);
        // Text takes the highlighted-text colour of the same group, the one meant to be read on an
        // accent fill.
        colors.setColor(group, QPalette::ButtonText, colors.color(group, QPalette::HighlightedText));
    }
    setPalette(colors);
}

// The fill is drawn here, not by the style: styles lighten a default button's fill and lay a gradient over
// it, which would take the text below a readable contrast again.
void ProminentButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    QColor fill = palette().color(QPalette::Button);
    if (isDown()) {
        fill = fill.darker(pressedDarkening);
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), prominentCornerRadius,
                            prominentCornerRadius);
    painter.drawControl(QStyle::CE_PushButtonLabel, option);
    // Ends this painter first, since paintFocusRing opens a second QPainter on the same widget and
    // only one may be active at a time.
    painter.end();
    if (showsKeyboardFocus(*this)) {
        // The 3.5-pixel inset keeps the ring inside the fill, in the text colour, which contrasts
        // with the accent.
        paintFocusRing(*this, QRectF(rect()).adjusted(3.5, 3.5, -3.5, -3.5),
                       palette().color(QPalette::ButtonText));
    }
}

LinkButton::LinkButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    setFlat(true);
    QPalette colors = palette();
    // setColor without a group sets every group, so the link colour also applies when disabled.
    colors.setColor(QPalette::ButtonText, linkColor(colors));
    setPalette(colors);
    setCursor(Qt::PointingHandCursor);
}

void LinkButton::paintEvent(QPaintEvent* event) {
    QPushButton::paintEvent(event);
    if (showsKeyboardFocus(*this)) {
        // A 1-pixel inset draws the ring just inside the flat button's bounds, around its text.
        paintFocusRing(*this, QRectF(rect()).adjusted(1, 1, -1, -1), palette().color(QPalette::ButtonText));
    }
}

} // namespace kelvane
