#include "gui/content_view.h"

#include "app/companion_controller.h"
#include "gui/action_row.h"
#include "gui/footer_row.h"
#include "gui/library_folders_box.h"
#include "gui/semantic_style.h"
#include "gui/status_pill.h"
#include "gui/status_section_box.h"
#include "gui/symbol_icons.h"
#include "updates/mac_update_coordinator.h"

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

namespace kelvane {

namespace {

constexpr int applicationIconSize = 64;
constexpr qreal applicationIconCornerRadius = 14;
constexpr int headerTitlePixelSize = 28;
constexpr int outerSpace = 28;
constexpr int blockSpacing = 22;
// The window's smallest size, so every block fits without cutting its buttons.
constexpr QSize minimumContentSize(650, 560);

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
        applicationIcon().paint(&painter, picture.rect());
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

ContentView::ContentView(CompanionController& controller, MacUpdateCoordinator& updates, QWidget* parent)
    : QWidget(parent), controller_(controller), updates_(updates), pill_(new StatusPill),
      summary_(new QLabel), detail_(new QLabel), actions_(new ActionRow),
      privateNetwork_(new StatusSectionBox(tr("Private network"))), libraryFolders_(new LibraryFoldersBox),
      updatesBox_(new StatusSectionBox(tr("Updates"))), footer_(new FooterRow),
      alert_(new QMessageBox(QMessageBox::NoIcon, tr("Kelvane"), QString(), QMessageBox::NoButton, this)) {
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);
    setMinimumSize(minimumContentSize);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makeHeader());
    layout->addWidget(divider());
    layout->addWidget(makeBody(), 1);

    alert_->addButton(tr("OK"), QMessageBox::RejectRole);
    connect(alert_, &QMessageBox::finished, this, &ContentView::alertDismissed);

    connectButtons();
    observe();
    render();
    followAlert();
}

QWidget* ContentView::makeHeader() {
    auto* icon = new QLabel;
    icon->setFixedSize(applicationIconSize, applicationIconSize);
    icon->setPixmap(roundedApplicationIcon(devicePixelRatioF()));

    auto* title = new QLabel(tr("Kelvane for Mac"));
    QFont titleFont = title->font();
    titleFont.setPixelSize(headerTitlePixelSize);
    titleFont.setWeight(QFont::DemiBold);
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
    summary_->setWordWrap(true);
    summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    applyTextColor(detail_, secondaryTextColor(palette()));
    detail_->setWordWrap(true);
    detail_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    updatesBox_->setSymbol(QStringLiteral("arrow.down.app.fill"),
                           semanticColor(SemanticColor::blue, palette()));
    updatesBox_->setButtonText(tr("Check Now"));

    auto* column = new QWidget;
    column->setBackgroundRole(QPalette::Window);
    auto* blocks = new QVBoxLayout(column);
    blocks->setContentsMargins(outerSpace, outerSpace, outerSpace, outerSpace);
    blocks->setSpacing(blockSpacing);
    for (QWidget* block : std::initializer_list<QWidget*>{summary_, detail_, actions_, privateNetwork_,
                                                          libraryFolders_, updatesBox_, footer_}) {
        blocks->addWidget(block);
    }
    blocks->addStretch();

    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setBackgroundRole(QPalette::Window);
    scroll->setWidget(column);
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
        connect(&controller_, changed, this, &ContentView::render);
    }
    connect(&controller_, &CompanionController::showingErrorChanged, this, &ContentView::followAlert);
    connect(&controller_, &CompanionController::errorMessageChanged, this, &ContentView::followAlert);
    connect(&controller_, &CompanionController::installerDownloadProgress, actions_,
            &ActionRow::setDownloadProgress);
    for (auto changed :
         {&MacUpdateCoordinator::headlineChanged, &MacUpdateCoordinator::detailChanged,
          &MacUpdateCoordinator::busyChanged, &MacUpdateCoordinator::canCheckForUpdatesChanged}) {
        connect(&updates_, changed, this, &ContentView::render);
    }
}

void ContentView::render() {
    const bool idle = !controller_.busy();
    pill_->setStatus(controller_.status());
    summary_->setText(controller_.summary());
    detail_->setText(controller_.detail());

    actions_->setMainAction(controller_.mainActionLabel(), controller_.mainActionSymbol());
    actions_->setServiceAction(controller_.readyForGallery(), controller_.serviceActionLabel(),
                               controller_.serviceActionSymbol());
    actions_->setButtonsEnabled(idle);
    actions_->setWork(controller_.busy());

    privateNetwork_->setSymbol(
        controller_.tailscaleSymbol(),
        semanticColor(controller_.tailscaleReady() ? SemanticColor::green : SemanticColor::orange,
                      palette()));
    privateNetwork_->setHeadline(controller_.tailscaleSummary());
    privateNetwork_->setDetail(controller_.tailscaleDetail());
    // Until Serve is on for the tailnet, the one useful thing here is the page that turns it on.
    privateNetwork_->setButtonText(controller_.serveTurnOnAddress().isEmpty()
                                       ? controller_.tailscaleActionLabel()
                                       : tr("Turn On Serve…"));
    privateNetwork_->button()->setEnabled(idle);

    libraryFolders_->setSummaries(controller_.mediaFolderSummary(), controller_.cookingFolderSummary());
    libraryFolders_->setButtonsEnabled(idle);

    updatesBox_->setHeadline(updates_.headline());
    updatesBox_->setDetail(updates_.detail());
    updatesBox_->setWorking(updates_.busy());
    updatesBox_->button()->setEnabled(updates_.canCheckForUpdates());

    footer_->setVersion(controller_.currentVersion());
}

void ContentView::followAlert() {
    if (!controller_.showingError()) {
        if (alert_->isVisible()) {
            alert_->hide();
        }
        return;
    }
    // The alert always says what went wrong last, even when a second error arrives while it is open.
    alert_->setText(controller_.errorMessage());
    if (!alert_->isVisible()) {
        alert_->open();
    }
}

void ContentView::alertDismissed() {
    if (controller_.showingError()) {
        controller_.dismissError();
    }
}

void ContentView::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (!painted_) {
        painted_ = true;
        QTimer::singleShot(0, this, &ContentView::firstPainted);
    }
}

} // namespace kelvane
