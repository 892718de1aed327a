#include "gui/window_style.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPointer>
#include <QStyleOption>
#include <functional>
#include <optional>
#include <utility>

namespace kelvane {

namespace {

// The group box's frame as the desktop style's picture shows it: a one-pixel grey line at a fifth of full
// strength with softened corners, which works on light and dark windows. The picture's tint inside is left
// out: at 1% it changes no colour by more than a step.
const QColor frameLine(117, 117, 117, 50);
// The space the style leaves between a group box's title and its frame.
constexpr int titleToFrame = 3;

// An icon made the first time something draws or measures it. The menu bar asks for its overflow arrows
// when it is built, while they are only shown on a window too narrow for its menus.
class DeferredIcon final : public QIconEngine {
public:
    explicit DeferredIcon(std::function<QIcon()> make) : make_(std::move(make)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return icon().actualSize(size, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        return icon().pixmap(size, scale, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return icon().availableSizes(mode, state);
    }
    bool isNull() override { return icon().isNull(); }
    QIconEngine* clone() const override { return new DeferredIcon(*this); }

private:
    const QIcon& icon() {
        if (!icon_) {
            icon_ = make_();
        }
        return *icon_;
    }

    std::function<QIcon()> make_;
    std::optional<QIcon> icon_;
};

} // namespace

WindowStyle::WindowStyle(const QString& baseStyleKey) : QProxyStyle(baseStyleKey) {}

void WindowStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                const QWidget* widget) const {
    if (element != PE_FrameGroupBox) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    const int titleHeight =
        qMax(pixelMetric(PM_ExclusiveIndicatorHeight, option, widget), option->fontMetrics.height());
    const QRect frame = option->rect.adjusted(1, titleHeight + titleToFrame + 1, 0, 0);
    if (frame.width() < 3 || frame.height() < 3) {
        return;
    }
    // Four one-pixel edges and fainter corner pixels: the rounded corner at this size, without running a
    // path through the rasteriser for every box on every paint.
    QColor corner = frameLine;
    corner.setAlpha(frameLine.alpha() / 4);
    painter->fillRect(QRect(frame.left() + 1, frame.top(), frame.width() - 2, 1), frameLine);
    painter->fillRect(QRect(frame.left() + 1, frame.bottom(), frame.width() - 2, 1), frameLine);
    painter->fillRect(QRect(frame.left(), frame.top() + 1, 1, frame.height() - 2), frameLine);
    painter->fillRect(QRect(frame.right(), frame.top() + 1, 1, frame.height() - 2), frameLine);
    for (const QPoint point : {frame.topLeft(), frame.topRight(), frame.bottomLeft(), frame.bottomRight()}) {
        painter->fillRect(QRect(point, QSize(1, 1)), corner);
    }
}

QIcon WindowStyle::standardIcon(StandardPixmap icon, const QStyleOption* option,
                                const QWidget* widget) const {
    if (icon != SP_ToolBarHorizontalExtensionButton && icon != SP_ToolBarVerticalExtensionButton) {
        return QProxyStyle::standardIcon(icon, option, widget);
    }
    // Only the style itself is kept: the option and the widget may be gone by the time the arrow is drawn.
    return QIcon(new DeferredIcon([desktopStyle = QPointer<QStyle>(baseStyle()), icon] {
        return desktopStyle ? desktopStyle->standardIcon(icon) : QIcon();
    }));
}

void useWindowStyle() {
    if (qobject_cast<WindowStyle*>(QApplication::style()) == nullptr) {
        QApplication::setStyle(new WindowStyle(QApplication::style()->name()));
    }
}

} // namespace kelvane
