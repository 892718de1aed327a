#include "gui/semantic_style.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QHash>
#include <QList>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <cmath>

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
    font.setWeight(drawnWeight(base, weight));
    return font;
}

namespace {

// The weights of the faces a family has, read once per family: the window asks for every styled text.
const QList<int>& faceWeights(const QString& family) {
    static QHash<QString, QList<int>> known;
    auto found = known.constFind(family);
    if (found == known.constEnd()) {
        QList<int> weights;
        for (const QString& face : QFontDatabase::styles(family)) {
            const int weight = QFontDatabase::weight(family, face);
            if (weight >= 0 && !weights.contains(weight)) {
                weights.append(weight);
            }
        }
        found = known.insert(family, weights);
    }
    return *found;
}

} // namespace

// Qt loads a font once per size and weight asked for, even when two weights are drawn with the same face.
QFont::Weight drawnWeight(const QFont& font, QFont::Weight weight) {
    if (weight == QFont::Normal) {
        return weight;
    }
    int nearest = -1;
    bool tie = false;
    for (const int faceWeight : faceWeights(QFontInfo(font).family())) {
        const int distance = std::abs(faceWeight - weight);
        const int nearestDistance = std::abs(nearest - weight);
        if (nearest < 0 || distance < nearestDistance) {
            nearest = faceWeight;
            tie = false;
        } else if (distance == nearestDistance) {
            tie = true;
        }
    }
    // With no face listed, or two equally near, the choice stays Qt's.
    if (nearest < 0 || tie) {
        return weight;
    }
    return static_cast<QFont::Weight>(nearest);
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

// The pixel size Qt gives a font on the primary screen, worked out the way Qt works it out when it loads
// the font. The second-level title style is used for nothing but this size, and loading a font only to
// read it costs a fontconfig match and a font engine before the window's first paint.
int pixelSizeOf(const QFont& font) {
    if (font.pixelSize() > 0) {
        return font.pixelSize();
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    const qreal dpi = screen != nullptr ? qRound(screen->logicalDotsPerInchY()) : 96;
    return qRound(std::floor((font.pointSizeF() * dpi * 100 + 50) / 72) / 100);
}

int title2SymbolSize(const QFont& base) {
    return pixelSizeOf(styledFont(base, TextStyle::title2)) + 6;
}

QString literalButtonText(QString text) {
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

namespace {

double relativeLuminance(const QColor& color) {
    const auto linear = [](qreal channel) {
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = color.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

} // namespace

double contrastRatio(const QColor& first, const QColor& second) {
    const double a = relativeLuminance(first);
    const double b = relativeLuminance(second);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor withContrast(const QColor& color, const QColor& against, double ratio) {
    // A little above the goal, so a style's gradient over a fill does not take it back under.
    const double goal = ratio + 0.2;
    // Above this luminance black text reads better than white, so a colour drawn against it goes darker.
    constexpr double middleLuminance = 0.179;
    const bool darken = relativeLuminance(against) > middleLuminance;
    QColor result = color.toHsl();
    for (int step = 0; step < 100 && contrastRatio(result, against) < goal; ++step) {
        const int lightness = result.lightness();
        if ((darken && lightness == 0) || (!darken && lightness == 255)) {
            break;
        }
        result.setHsl(result.hslHue(), result.hslSaturation(),
                      std::clamp(lightness + (darken ? -4 : 4), 0, 255), result.alpha());
    }
    return result.toRgb();
}

QColor linkColor(const QPalette& palette) {
    return withContrast(palette.color(QPalette::Highlight), palette.color(QPalette::Window));
}

QColor prominentFill(const QPalette& palette) {
    return withContrast(palette.color(QPalette::Highlight), palette.color(QPalette::HighlightedText));
}

} // namespace kelvane
