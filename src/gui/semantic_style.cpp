#include "gui/semantic_style.h"

#include <QAbstractButton>
#include <QWidget>

namespace kelvane {

namespace {

// Sizes relative to body text, as the platform's text styles relate to each other (body 13 points).
qreal relativeSize(TextStyle style) {
    switch (style) {
    case TextStyle::title2:
        return 17.0 / 13.0;
    case TextStyle::title3:
        return 15.0 / 13.0;
    case TextStyle::body:
        return 1.0;
    case TextStyle::callout:
        return 12.0 / 13.0;
    case TextStyle::caption:
        return 10.5 / 13.0;
    }
    return 1.0;
}

} // namespace

QFont styledFont(const QFont& base, TextStyle style, QFont::Weight weight) {
    QFont font = base;
    if (base.pointSizeF() > 0) {
        font.setPointSizeF(base.pointSizeF() * relativeSize(style));
    } else {
        font.setPixelSize(qRound(base.pixelSize() * relativeSize(style)));
    }
    font.setWeight(weight);
    return font;
}

void applyTextStyle(QWidget* widget, TextStyle style, QFont::Weight weight) {
    widget->setFont(styledFont(widget->font(), style, weight));
}

QColor semanticColor(SemanticColor color, const QPalette& palette) {
    // The platform's light-appearance system colours; green is a shade darker so text stays legible.
    switch (color) {
    case SemanticColor::blue:
        return QColor(0x00, 0x7a, 0xff);
    case SemanticColor::orange:
        return QColor(0xf0, 0x8a, 0x00);
    case SemanticColor::green:
        return QColor(0x28, 0xa7, 0x45);
    case SemanticColor::secondary:
        return secondaryTextColor(palette);
    }
    return palette.color(QPalette::WindowText);
}

QColor secondaryTextColor(const QPalette& palette) {
    return palette.color(QPalette::PlaceholderText);
}

QColor tertiaryTextColor(const QPalette& palette) {
    QColor color = palette.color(QPalette::PlaceholderText);
    color.setAlphaF(color.alphaF() * 0.7);
    return color;
}

void applyTextColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

int title2SymbolSize(const QFont& base) {
    return QFontInfo(styledFont(base, TextStyle::title2)).pixelSize() + 6;
}

QString literalButtonText(QString text) {
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

void styleAsLink(QAbstractButton* button) {
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, palette.color(QPalette::Link));
    button->setPalette(palette);
    button->setCursor(Qt::PointingHandCursor);
}

void styleAsProminent(QAbstractButton* button) {
    QPalette palette = button->palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Button, palette.color(group, QPalette::Highlight));
        palette.setColor(group, QPalette::ButtonText, palette.color(group, QPalette::HighlightedText));
    }
    button->setPalette(palette);
}

} // namespace kelvane
