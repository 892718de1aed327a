#pragma once

#include "gui/wrapping_label.h"

#include <QColor>
#include <QGroupBox>
#include <QString>

class QLabel;
class QProgressBar;
class QPushButton;

namespace kelvane {

class SymbolLabel;

// A titled box with one row: a coloured symbol, a headline over a detail sentence, and a button on the
// right. The private network and the updates are shown this way.
class StatusSectionBox : public QGroupBox {
    Q_OBJECT

public:
    explicit StatusSectionBox(const QString& title, QWidget* parent = nullptr);

    void setSymbol(const QString& symbol, const QColor& color);
    void setHeadline(const QString& headline);
    void setDetail(const QString& detail);
    void setButtonText(const QString& text);
    // Work under way that has no measure: a moving bar under the detail.
    void setWorking(bool working);

    SymbolLabel* symbolLabel() const { return symbol_; }
    QLabel* headlineLabel() const { return headline_; }
    QLabel* detailLabel() const { return detail_; }
    QPushButton* button() const { return button_; }
    QProgressBar* workIndicator() const { return work_; }

private:
    SymbolLabel* symbol_;
    WrappingLabel* headline_;
    WrappingLabel* detail_;
    QProgressBar* work_;
    QPushButton* button_;
};

} // namespace kelvane
