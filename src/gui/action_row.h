#pragma once

#include <QString>
#include <QWidget>

class QProgressBar;
class QPushButton;

namespace kelvane {

// The main button, the service button beside it while the gallery can be opened, and a bar showing work
// under way.
class ActionRow : public QWidget {
    Q_OBJECT

public:
    explicit ActionRow(QWidget* parent = nullptr);

    void setMainAction(const QString& label, const QString& symbol);
    void setServiceAction(bool shown, const QString& label, const QString& symbol);
    void setButtonsEnabled(bool enabled);
    // Busy without a measure shows a moving bar; a download with a known size shows how far it got.
    void setWork(bool busy);
    void setDownloadProgress(qint64 bytesReceived, qint64 bytesTotal);

    QPushButton* mainButton() const { return main_; }
    QPushButton* serviceButton() const { return service_; }
    QProgressBar* progress() const { return progress_; }

private:
    void showProgress();

    QPushButton* main_;
    QPushButton* service_;
    QProgressBar* progress_;
    bool busy_ = false;
    bool downloading_ = false;
    qint64 received_ = 0;
    qint64 total_ = -1;
};

} // namespace kelvane
