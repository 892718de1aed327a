/*
 * Builds the main window's content: a header with the icon, title and status pill, a divider, and
 * a scrolling column holding the summary, detail, action row, private network box, library
 * folders, updates box and footer. Change signals from the controller and the update coordinator
 * restart a zero-interval single-shot timer, so a burst of changes leads to one render. That
 * render reads every shown value afresh from both objects. Buttons call back into the controller
 * or the coordinator. The controller's error state is mirrored into one window-modal alert, whose
 * dismissal is passed back to the controller.
 */
#include "gui/content_view.h"

#include "app/companion_controller.h"
#include "app/mac_update_coordinator.h"
#include "gui/action_row.h"
#include "gui/footer_row.h"
#include "gui/library_folders_box.h"
#include "gui/semantic_style.h"
#include "gui/status_pill.h"
#include "gui/status_section_box.h"
#include "gui/symbol_icons.h"
#include "gui/wrapping_label.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

namespace kelvane {

namespace {

constexpr int applicationIconSize = 64;
constexpr qreal applicationIconCornerRadius = 14;
constexpr int headerTitlePixelSize = 28;
constexpr int outerSpace = 28;
constexpr int blockSpacing = 22;

// Draws the icon in device pixels and clips it to a rounded square. With a ratio of 2, the pixmap
// is 128 by 128 with a corner radius of 28, and setting the ratio at the end makes it show at 64
// logical pixels.
QPixmap roundedApplicationIcon(qreal devicePixelRatio) {
    const int devicePixels = qRound(applicationIconSize * devicePixelRatio);
    QPixmap picture(devicePixels, devicePixels);
    picture.fill(Qt::transparent);
    {
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        const qreal radius = applicationIconCornerRadius * devicePixelRatio;
        clip.addRoundedRect(QRectF(picture.rect()), radius, radius);
        painter.setClipPath(clip);
        QPixmap drawing = applicationIconPicture(applicationIconSize, devicePixelRatio);
        drawing.setDevicePixelRatio(1.0); // drawn pixel for pixel into the device-pixel picture
        painter.drawPixmap(0, 0, drawing);
    }
    picture.setDevicePixelRatio(devicePixelRatio);
    return picture;
}

QFrame* divider() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

} // namespace

// Order matters here: the widgets exist before connectButtons and observe connect to them, render
// fills them once, and followAlert shows an error the controller may already hold.
ContentView::ContentView(CompanionController& controller, MacUpdateCoordinator& updates, QWidget* parent)
    : QWidget(parent), controller_(controller), updates_(updates), pill_(new StatusPill),
      summary_(new WrappingLabel), detail_(new WrappingLabel), actions_(new ActionRow),
      privateNetwork_(new StatusSectionBox(tr("Private network"))), libraryFolders_(new LibraryFoldersBox),
      updatesBox_(new StatusSectionBox(tr("Updates"))), footer_(new FooterRow),
      alert_(new QMessageBox(QMessageBox::NoIcon, tr("Kelvane"), QString(), QMessageBox::NoButton, this)) {
    // The view paints its own window-coloured background, as the body column and the scroll
    // viewport do.
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    header_ = makeHeader();
    layout->addWidget(header_);
    divider_ = divider();
    layout->addWidget(divider_);
    // Stretch 1 gives the scroll area all the height beyond the header and divider.
    layout->addWidget(makeBody(), 1);

    // Error messages come from launchctl, Tailscale and the file system: shown as they are, never as markup.
    alert_->setTextFormat(Qt::PlainText);
    // The alert's single button has the reject role, so both OK and Escape close it and emit
    // finished.
    alert_->addButton(tr("OK"), QMessageBox::RejectRole);
    connect(alert_, &QMessageBox::finished, this, &ContentView::alertDismissed);

    // A refresh announces up to ten changes in a row; the window is redrawn once, after the last.
    renderTimer_.setSingleShot(true);
    // With a zero interval, the timeout runs once control returns to the event loop. Calling start
    // on a running single-shot timer restarts it, so a burst of change signals gives one render.
    renderTimer_.setInterval(0);
    connect(&renderTimer_, &QTimer::timeout, this, &ContentView::render);

    connectButtons();
    observe();
    render();
    followAlert();
}

QWidget* ContentView::makeHeader() {
    auto* icon = new QLabel;
    icon->setFixedSize(applicationIconSize, applicationIconSize);
    icon->setPixmap(roundedApplicationIcon(devicePixelRatioF()));

    // The product title comes from the platform words and is translated in the PlatformWords
    // context, as the version line is.
    auto* title =
        new QLabel(QCoreApplication::translate("PlatformWords", controller_.platform().words.productTitle));
    QFont titleFont = title->font();
    titleFont.setPixelSize(headerTitlePixelSize);
    titleFont.setWeight(drawnWeight(title->font(), QFont::DemiBold));
    title->setFont(titleFont);
    auto* subtitle = new QLabel(tr("Your private library companion"));
    applyTextColor(subtitle, secondaryTextColor(palette()));

    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(title);
    titles->addWidget(subtitle);

    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(outerSpace, outerSpace, outerSpace, outerSpace);
    row->setSpacing(16);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    row->addLayout(titles);
    row->addStretch();
    row->addWidget(pill_, 0, Qt::AlignVCenter);
    return header;
}

QWidget* ContentView::makeBody() {
    applyTextStyle(summary_, TextStyle::title3, QFont::Medium);
    summary_->setSelectableByMouse();
    applyTextColor(detail_, secondaryTextColor(palette()));
    detail_->setSelectableByMouse();
    updatesBox_->setSymbol(QStringLiteral("arrow.down.app.fill"),
                           semanticColor(SemanticColor::blue, palette()));
    updatesBox_->setButtonText(tr("Check Now"));

    auto* column = new QWidget;
    column->setBackgroundRole(QPalette::Window);
    auto* blocks = new QVBoxLayout(column);
    blocks->setContentsMargins(outerSpace, outerSpace, outerSpace, outerSpace);
    blocks->setSpacing(blockSpacing);
    // This list sets the top-to-bottom order of the blocks.
    for (QWidget* block : std::initializer_list<QWidget*>{summary_, detail_, actions_, privateNetwork_,
                                                          libraryFolders_, updatesBox_, footer_}) {
        blocks->addWidget(block);
    }
    blocks->addStretch();
    // Kept for the size calculations, and as the place focus is parked while busy.
    column_ = column;

    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // The column follows the viewport's width and never scrolls sideways, so wrapping labels wrap
    // instead of overflowing.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setBackgroundRole(QPalette::Window);
    scroll->setWidget(column);
    scroll_ = scroll;
    return scroll;
}

void ContentView::connectButtons() {
    connect(actions_->mainButton(), &QPushButton::clicked, this, [this] {
        // Decided now, not when the button was drawn: the state may have moved on since.
        if (controller_.readyForGallery()) {
            controller_.startAction([](CompanionController& controller) { return controller.openGallery(); });
        } else {
            controller_.startAction(&CompanionController::performServiceAction);
        }
    });
    connect(actions_->serviceButton(), &QPushButton::clicked, this,
            [this] { controller_.startAction(&CompanionController::performServiceAction); });
    connect(privateNetwork_->button(), &QPushButton::clicked, this, [this] {
        // When there is a turn-on address, the button opens that page, matching the label render
        // gives it.
        if (!controller_.serveTurnOnAddress().isEmpty()) {
            controller_.openServeTurnOnPage();
        } else {
            controller_.startAction(&CompanionController::manageTailscale);
        }
    });
    connect(libraryFolders_->addMediaFolderButton(), &QPushButton::clicked, this,
            [this] { controller_.chooseMediaFolder(); });
    connect(libraryFolders_->chooseCookingFolderButton(), &QPushButton::clicked, this,
            [this] { controller_.chooseCookingFolder(); });
    // This bypasses startAction. The button is enabled by the coordinator's canCheckForUpdates,
    // not by the controller's busy state.
    connect(updatesBox_->button(), &QPushButton::clicked, this, [this] { updates_.checkForUpdates(); });
    connect(footer_->refreshButton(), &QPushButton::clicked, this,
            [this] { controller_.startAction(&CompanionController::refresh); });
    connect(footer_->openLogsButton(), &QPushButton::clicked, this, [this] { controller_.openLogs(); });
}

void ContentView::observe() {
    for (auto changed :
         {&CompanionController::statusChanged, &CompanionController::summaryChanged,
          &CompanionController::detailChanged, &CompanionController::installedChanged,
          &CompanionController::busyChanged, &CompanionController::mediaFolderSummaryChanged,
          &CompanionController::cookingFolderSummaryChanged, &CompanionController::serviceNeedsUpdateChanged,
          &CompanionController::tailscaleSnapshotChanged, &CompanionController::tailscaleServeReadyChanged,
          &CompanionController::serveTurnOnAddressChanged}) {
        // qOverload picks the argument-less QTimer::start, and the signals' arguments are dropped.
        connect(&controller_, changed, &renderTimer_, qOverload<>(&QTimer::start));
    }
    // Error changes skip the timer and update the alert at once.
    connect(&controller_, &CompanionController::showingErrorChanged, this, &ContentView::followAlert);
    connect(&controller_, &CompanionController::errorMessageChanged, this, &ContentView::followAlert);
    // Byte counts go straight to the action row, without a full render.
    connect(&controller_, &CompanionController::installerDownloadProgress, actions_,
            &ActionRow::setDownloadProgress);
    for (auto changed :
         {&MacUpdateCoordinator::headlineChanged, &MacUpdateCoordinator::detailChanged,
          &MacUpdateCoordinator::busyChanged, &MacUpdateCoordinator::canCheckForUpdatesChanged}) {
        connect(&updates_, changed, &renderTimer_, qOverload<>(&QTimer::start));
    }
}

void ContentView::render() {
    // Stopping the timer lets a direct call, such as the one in the constructor, cancel a render
    // already queued.
    renderTimer_.stop();
    const PresentationState state = controller_.presentationState();
    const bool idle = !controller_.busy();
    // Must run before the buttons are disabled below, so focus is parked before Qt moves it on its
    // own.
    keepFocusWhileDisabled(idle);

    pill_->setStatus(state.status);
    summary_->setText(controller_.summary());
    detail_->setText(controller_.detail());

    const bool ready = readyForGallery(state);
    actions_->setMainAction(mainActionLabel(state), mainActionSymbol(state));
    actions_->setServiceAction(ready, serviceActionLabel(state), serviceActionSymbol(state));
    // Busy disables the controller's buttons; the updates button follows its own rule further
    // down.
    actions_->setButtonsEnabled(idle);
    actions_->setWork(controller_.busy());

    privateNetwork_->setSymbol(
        tailscaleSymbol(state),
        semanticColor(tailscaleReady(state) ? SemanticColor::green : SemanticColor::orange, palette()));
    privateNetwork_->setHeadline(tailscaleSummary(state));
    privateNetwork_->setDetail(tailscaleDetail(state));
    // Until Serve is on for the tailnet, the one useful thing here is the page that turns it on.
    privateNetwork_->setButtonText(controller_.serveTurnOnAddress().isEmpty() ? tailscaleActionLabel(state)
                                                                              : tr("Turn On Serve…"));
    privateNetwork_->button()->setEnabled(idle);

    libraryFolders_->setSummaries(controller_.mediaFolderSummary(), controller_.cookingFolderSummary());
    libraryFolders_->setButtonsEnabled(idle);

    updatesBox_->setHeadline(updates_.headline());
    updatesBox_->setDetail(updates_.detail());
    updatesBox_->setWorking(updates_.busy());
    // Enabled by the coordinator alone, so a check can start while the controller is busy.
    updatesBox_->button()->setEnabled(updates_.canCheckForUpdates());

    footer_->setVersionLine(
        QCoreApplication::translate("PlatformWords", controller_.platform().words.versionLine)
            .arg(controller_.currentVersion()));
    // Comes after the buttons are enabled again, because focus is only handed back to an enabled
    // control.
    restoreFocusWhenEnabled(idle);
    // New texts may need other room; the window fits itself to it.
    updateGeometry();
}

// Qt moves focus off a control that gets disabled to the next one in the chain, and the scroll area
// scrolls to wherever that is, often the footer. The column takes the focus instead, which scrolls
// nothing, and hands it back once the control can have it again.
void ContentView::keepFocusWhileDisabled(bool idle) {
    if (idle) {
        return;
    }
    QWidget* focused = window()->focusWidget();
    const QList<QWidget*> disabledWhileBusy = {
        actions_->mainButton(), actions_->serviceButton(), privateNetwork_->button(),
        libraryFolders_->addMediaFolderButton(), libraryFolders_->chooseCookingFolderButton()};
    // Only a focused control that is still enabled is parked. On later busy renders it is already
    // disabled, so the saved control is not overwritten.
    if (focused != nullptr && focused->isEnabled() && disabledWhileBusy.contains(focused)) {
        focusBeforeBusy_ = focused;
        column_->setFocus(Qt::OtherFocusReason);
    }
}

// The window's focus, not the application's: an alert may be in front, and the control gets the focus
// back when the window is active again.
void ContentView::restoreFocusWhenEnabled(bool idle) {
    if (!idle || !focusBeforeBusy_) {
        return;
    }
    // Cleared in the same step, so focus is restored at most once per busy period.
    QWidget* control = std::exchange(focusBeforeBusy_, nullptr);
    // If focus moved elsewhere meanwhile, or the control is hidden or still disabled, focus stays
    // where it is.
    if (window()->focusWidget() == column_ && control->isVisible() && control->isEnabled()) {
        control->setFocus(Qt::OtherFocusReason);
    }
}

QSize ContentView::sizeHint() const {
    // The scroll area would offer a few lines only; the window wants room for every block.
    const int width = std::max(minimumWidth(), column_->sizeHint().width());
    return {width, heightForWidth(width)};
}

int ContentView::heightForWidth(int width) const {
    const QLayout* blocks = column_->layout();
    // The column's layout reports height-for-width when it holds wrapping text; otherwise its
    // plain size hint is used.
    const int columnHeight =
        blocks->hasHeightForWidth() ? blocks->totalHeightForWidth(width) : column_->sizeHint().height();
    // The outer layout has zero margins and zero spacing, so these three heights add up to the
    // whole.
    return header_->sizeHint().height() + divider_->sizeHint().height() + columnHeight;
}

void ContentView::followAlert() {
    if (!controller_.showingError()) {
        // Once the controller no longer shows an error, a visible alert is hidden.
        if (alert_->isVisible()) {
            alert_->hide();
        }
        return;
    }
    // The alert always says what went wrong last, even when a second error arrives while it is open.
    alert_->setText(controller_.errorMessage());
    // Opened only when hidden, so a second error changes the text of the open alert without
    // reopening it.
    if (!alert_->isVisible()) {
        alert_->open();
    }
}

void ContentView::alertDismissed() {
    // The guard keeps a dismissal from calling dismissError when no error is showing any more.
    if (controller_.showingError()) {
        controller_.dismissError();
    }
}

} // namespace kelvane
