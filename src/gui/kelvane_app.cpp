#include "gui/kelvane_app.h"

#include "app/gallery_link.h"
#include "gui/application_menu.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <utility>

namespace kelvane {

namespace {

void openGalleryLink(CompanionController& controller, const QString& text) {
    const std::optional<QString> link = galleryLink(text);
    if (!link) {
        return;
    }
    controller.startAction([link](CompanionController& companion) { return companion.openGallery(*link); });
}

QCoro::Task<> launchThenOpen(CompanionController& controller, QStringList links) {
    const QPointer<CompanionController> self(&controller);
    co_await controller.launch();
    if (!self) {
        co_return;
    }
    for (const QString& link : links) {
        openGalleryLink(controller, link);
    }
}

} // namespace

KelvaneMacApp::KelvaneMacApp(Platform platform, const UpdaterFactory& makeUpdater,
                             const ContentFactory& makeContent, Desktop* desktop)
    : controller_(std::move(platform)), updates_(&controller_, makeUpdater) {
    controller_.setDesktop(desktop);
    std::unique_ptr<QWidget> content = makeContent(controller_, updates_);
    content_ = content.get();
    content_->setMinimumSize(minimumContentSize);
    content_->installEventFilter(this);
    window_.setCentralWidget(content.release());
    window_.setWindowTitle(QGuiApplication::applicationDisplayName());
    addApplicationMenu(window_, controller_, updates_);
}

KelvaneMacApp::~KelvaneMacApp() = default;

void KelvaneMacApp::show(const QStringList& links) {
    linksAfterLaunch_ = links;
    window_.resize(window_.sizeHint().expandedTo(window_.minimumSizeHint()));
    if (const QScreen* screen = window_.screen()) {
        window_.setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, window_.size(),
                                                screen->availableGeometry()));
    }
    window_.show();
}

void KelvaneMacApp::openIncomingLink(const QString& text) {
    openGalleryLink(controller_, text);
}

void KelvaneMacApp::activate(const QStringList& links) {
    if (window_.isMinimized()) {
        window_.showNormal();
    }
    window_.show();
    window_.raise();
    window_.activateWindow();
    for (const QString& link : links) {
        openIncomingLink(link);
    }
}

// The launch task waits for the first paint, so the window is on screen before the first refresh blocks
// the event loop with its child programs.
bool KelvaneMacApp::eventFilter(QObject* watched, QEvent* event) {
    if (watched == content_ && event->type() == QEvent::Paint) {
        content_->removeEventFilter(this);
        controller_.startAction(
            [links = std::exchange(linksAfterLaunch_, {})](CompanionController& controller) {
                return launchThenOpen(controller, links);
            });
    }
    return QObject::eventFilter(watched, event);
}

} // namespace kelvane
