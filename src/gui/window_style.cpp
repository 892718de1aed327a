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
// strength with slightly rounded corners, over an almost clear tint that works on light and dark windows.
const QColor frameLine(117, 117, 117, 50);
const QColor frameTint(0, 0, 0, 3);
constexpr qreal frameCornerRadius = 2.0;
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
    const QRectF frame =
        QRectF(option->rect.adjusted(0, titleHeight + titleToFrame, 0, 0)).adjusted(1.5, 1.5, -0.5, -0.5);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(frameLine, 1.0));
    painter->setBrush(frameTint);
    painter->drawRoundedRect(frame, frameCornerRadius, frameCornerRadius);
    painter->restore();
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
