#pragma once

#include "app/companion_controller.h"
#include "app/mac_update_coordinator.h"

#include <QMainWindow>
#include <QObject>
#include <QSize>
#include <QStringList>
#include <functional>
#include <memory>

namespace kelvane {

// The application: the one controller and the one update coordinator for the life of the process, the
// single window with its content and menu, the launch task, and incoming gallery links.
class KelvaneMacApp : public QObject {
    Q_OBJECT

public:
    // Builds the window's content over the two objects; the window takes it.
    using ContentFactory = std::function<std::unique_ptr<QWidget>(CompanionController& controller,
                                                                  MacUpdateCoordinator& updates)>;

    static constexpr QSize minimumContentSize{650, 560};

    KelvaneMacApp(Platform platform, const UpdaterFactory& makeUpdater, const ContentFactory& makeContent,
                  Desktop* desktop);
    ~KelvaneMacApp() override;

    CompanionController& controller() { return controller_; }
    MacUpdateCoordinator& updates() { return updates_; }
    QMainWindow& window() { return window_; }
    QWidget& content() { return *content_; }

    // Opens the window centred on its screen. Once its content has been painted the launch task runs;
    // `links` given to this launch are opened after that task has finished.
    void show(const QStringList& links = {});
    // A link opened from elsewhere: a "kelvane" link opens in the gallery, anything else is ignored.
    void openIncomingLink(const QString& text);
    // Another launch wants this one: the window comes to the front and `links` open.
    void activate(const QStringList& links);

private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    QSize fittingSize() const;
    int withinScreen(int height) const;
    void growToContent();

    CompanionController controller_;
    MacUpdateCoordinator updates_;
    QMainWindow window_;
    QWidget* content_;
    QStringList linksAfterLaunch_;
    QSize openedAt_;
};

} // namespace kelvane
