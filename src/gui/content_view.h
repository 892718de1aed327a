#pragma once

#include "gui/wrapping_label.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

class QLabel;
class QMessageBox;
class QScrollArea;

namespace kelvane {

class ActionRow;
class CompanionController;
class FooterRow;
class LibraryFoldersBox;
class MacUpdateCoordinator;
class StatusPill;
class StatusSectionBox;

// The whole window below the menu: the companion's status, the main action, the private network, the
// library folders, the updates and a footer. It keeps nothing of its own: every change either object
// announces redraws it from both, and every button starts one of their operations.
class ContentView : public QWidget {
    Q_OBJECT

public:
    ContentView(CompanionController& controller, MacUpdateCoordinator& updates, QWidget* parent = nullptr);

    StatusPill* statusPill() const { return pill_; }
    QLabel* summaryLabel() const { return summary_; }
    QLabel* detailLabel() const { return detail_; }
    ActionRow* actionRow() const { return actions_; }
    StatusSectionBox* privateNetworkBox() const { return privateNetwork_; }
    LibraryFoldersBox* libraryFoldersBox() const { return libraryFolders_; }
    StatusSectionBox* updatesBox() const { return updatesBox_; }
    FooterRow* footer() const { return footer_; }
    QMessageBox* alert() const { return alert_; }
    QScrollArea* scrollArea() const { return scroll_; }
    // Whether announced changes wait to be drawn at the next turn of the event loop.
    bool redrawPending() const { return renderTimer_.isActive(); }

    // Room for every block without scrolling.
    QSize sizeHint() const override;
    // Every block down to the footer, at `width`.
    int heightForWidth(int width) const override;

private:
    QWidget* makeHeader();
    QWidget* makeBody();
    void connectButtons();
    void observe();
    void render();
    void keepFocusWhileDisabled(bool idle);
    void restoreFocusWhenEnabled(bool idle);
    void followAlert();
    void alertDismissed();

    CompanionController& controller_;
    MacUpdateCoordinator& updates_;
    StatusPill* pill_;
    WrappingLabel* summary_;
    WrappingLabel* detail_;
    ActionRow* actions_;
    StatusSectionBox* privateNetwork_;
    LibraryFoldersBox* libraryFolders_;
    StatusSectionBox* updatesBox_;
    FooterRow* footer_;
    QMessageBox* alert_;
    QWidget* header_ = nullptr;
    QWidget* divider_ = nullptr;
    QWidget* column_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QPointer<QWidget> focusBeforeBusy_;
    QTimer renderTimer_;
};

} // namespace kelvane
