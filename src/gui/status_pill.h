#pragma once

#include "app/companion_status.h"

#include <QColor>
#include <QWidget>

class QLabel;

namespace kelvane {

class SymbolLabel;

// The companion's status as a capsule: symbol and label in the status colour, on that colour at 0.12
// opacity.
class StatusPill : public QWidget {
    Q_OBJECT

public:
    explicit StatusPill(QWidget* parent = nullptr);

    void setStatus(CompanionStatus status);
    QString label() const;
    QString symbol() const;
    QColor color() const { return color_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SymbolLabel* symbol_;
    QLabel* label_;
    QColor color_;
};

} // namespace kelvane
