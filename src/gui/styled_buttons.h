#pragma once

#include <QPushButton>

namespace kelvane {

// The one prominent button of the window, filled with the accent colour; its text keeps a readable
// contrast on that fill in light and dark palettes, and keyboard focus shows as a ring inside it (a
// style's own focus outline is the accent colour too, so it would vanish on the fill).
class ProminentButton : public QPushButton {
    Q_OBJECT

public:
    explicit ProminentButton(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A button drawn as a link, in the accent colour; keyboard focus shows as a ring around its text.
class LinkButton : public QPushButton {
    Q_OBJECT

public:
    explicit LinkButton(const QString& text, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace kelvane
