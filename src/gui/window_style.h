#pragma once

#include <QProxyStyle>

namespace kelvane {

// The application's style over the desktop's, drawing the two pictures the window would otherwise read
// from image files before its first paint: the group box frame and the menu bar's overflow arrows. Reading
// a picture file makes Qt open every image-format plugin on the machine, which is a good part of the time
// the window takes to appear.
class WindowStyle : public QProxyStyle {
    Q_OBJECT

public:
    explicit WindowStyle(const QString& baseStyleKey);

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
};

// Puts the window style over the application's style, once.
void useWindowStyle();

} // namespace kelvane
