#pragma once

#include <QWidget>

class QLabel;
class QMessageBox;
class QPushButton;

namespace kelvane {

class CompanionController;

// A plain window over the controller's published state, re-rendered on every change.
class StatusWindow : public QWidget {
    Q_OBJECT

public:
    explicit StatusWindow(CompanionController& controller, QWidget* parent = nullptr);

private:
    void render();
    void showErrorWhenAsked();

    CompanionController& controller_;
    QLabel* status_;
    QLabel* summary_;
    QLabel* detail_;
    QLabel* tailscale_;
    QLabel* folders_;
    QPushButton* refresh_;
    QPushButton* addMediaFolder_;
    QPushButton* chooseCookingFolder_;
    QPushButton* openLogs_;
    QMessageBox* alert_ = nullptr;
};

} // namespace kelvane
