#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

namespace kelvane {

// Refresh Status and Open Logs drawn as links, and the version line. Nothing here is ever disabled.
class FooterRow : public QWidget {
    Q_OBJECT

public:
    explicit FooterRow(QWidget* parent = nullptr);

    // "Version …" and where the settings stay, as the platform words it.
    void setVersionLine(const QString& line);

    QPushButton* refreshButton() const { return refresh_; }
    QPushButton* openLogsButton() const { return openLogs_; }
    QLabel* versionLabel() const { return version_; }

private:
    QPushButton* refresh_;
    QPushButton* openLogs_;
    QLabel* version_;
};

} // namespace kelvane
