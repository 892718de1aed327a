#include "gui/kelvane_app.h"

#include "app/gallery_link.h"
#include "gui/application_menu.h"
#include "gui/symbol_icons.h"
#include "gui/window_style.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <algorithm>
#include <utility>

namespace kelvane {

namespace {

// Boxes inside boxes in the window, with room to spare.
constexpr int layoutNestingDepth = 8;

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
    useWindowStyle();
    // The desktop matches the window to kelvane.desktop (its name in the task switcher, its launcher). The
    // icon follows the first paint.
    QGuiApplication::setDesktopFileName(QStringLiteral("kelvane"));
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
    QSize size = fittingSize();
    if (const QScreen* screen = window_.screen()) {
        window_.setGeometry(
            QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size, screen->availableGeometry()));
    } else {
        window_.resize(size);
    }
    openedAt_ = window_.size();
    window_.show();
}

// Tall enough for every block down to the footer, as far as the screen allows.
QSize KelvaneMacApp::fittingSize() const {
    const QSize size = window_.sizeHint().expandedTo(window_.minimumSizeHint());
    return {size.width(), withinScreen(size.height())};
}

int KelvaneMacApp::withinScreen(int height) const {
    if (const QScreen* screen = window_.screen()) {
        return std::max(std::min(height, screen->availableGeometry().height()),
                        window_.minimumSizeHint().height());
    }
    return height;
}

// The first refresh replaces the opening texts with longer ones; a window the user has not resized grows
// to keep the footer in view, its top edge where it was. Measured at the window's own width: the content
// may prefer a wider one, at which its texts would take fewer lines.
void KelvaneMacApp::growToContent() {
    if (window_.size() != openedAt_) {
        return;
    }
    // A text that changed inside a box changes the box's size only once the box has laid itself out
    // again, and that of the box around it one pass later: the passes run before the content is measured.
    for (int pass = 0; pass < layoutNestingDepth; ++pass) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
    const int atThisWidth = content_->heightForWidth(content_->width());
    const int contentHeight = atThisWidth >= 0 ? atThisWidth : content_->sizeHint().height();
    const int height = withinScreen(window_.height() - content_->height() + contentHeight);
    if (height > window_.height()) {
        window_.resize(window_.width(), height);
        if (const QScreen* screen = window_.screen()) {
            const int overflow = window_.frameGeometry().bottom() - screen->availableGeometry().bottom();
            if (overflow > 0) {
                window_.move(window_.x(),
                             std::max(screen->availableGeometry().top(), window_.y() - overflow));
            }
        }
    }
    openedAt_ = window_.size();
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
    if (watched == &window_ && event->type() == QEvent::LayoutRequest) {
        window_.removeEventFilter(this);
        QTimer::singleShot(0, this, &KelvaneMacApp::growToContent);
    }
    if (watched == content_ && event->type() == QEvent::Paint) {
        content_->removeEventFilter(this);
        // Every window and dialog shows our icon. Drawn at the four sizes desktops ask for, it would hold up
        // the first paint.
        QTimer::singleShot(0, this, [] { QGuiApplication::setWindowIcon(applicationIcon()); });
        // The refresh writes the status last. The content shows the new texts at a later turn of the loop
        // and then asks the window to lay it out again: that is when the window fits it.
        auto* const fitAfterRefresh = new QObject(this);
        connect(&controller_, &CompanionController::statusChanged, fitAfterRefresh, [this, fitAfterRefresh] {
            fitAfterRefresh->deleteLater();
            window_.installEventFilter(this);
        });
        controller_.startAction(
            [links = std::exchange(linksAfterLaunch_, {})](CompanionController& controller) {
                return launchThenOpen(controller, links);
            });
    }
    return QObject::eventFilter(watched, event);
}

} // namespace kelvane
