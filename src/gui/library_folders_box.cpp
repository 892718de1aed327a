/*
 * Builds the box of two folder rows, media and cooking, with a sunken line between them. Each row
 * sets a title and a summary cut after two lines beside its button. After construction, only
 * setSummaries and setButtonsEnabled change the box, and each of them updates both rows at once.
 */
#include "gui/library_folders_box.h"

#include "gui/elided_text_label.h"
#include "gui/semantic_style.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvane {

namespace {

constexpr int summaryLines = 2;

// Returns a layout without a parent. The caller adds it to the box's column, which then owns it
// and its widgets.
QLayout* folderRow(const QString& title, ElidedTextLabel* summary, QPushButton* button) {
    auto* titleLabel = new QLabel(title);
    applyTextStyle(titleLabel, TextStyle::body, QFont::Medium);
    applyTextStyle(summary, TextStyle::callout);
    applyTextColor(summary, secondaryTextColor(summary->palette()));

    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(titleLabel);
    texts->addWidget(summary);

    // The button keeps a fixed size, so the texts, added with stretch 1, take all the remaining
    // width.
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout;
    row->addLayout(texts, 1);
    row->addSpacing(16);
    row->addWidget(button, 0, Qt::AlignVCenter);
    return row;
}

} // namespace

LibraryFoldersBox::LibraryFoldersBox(QWidget* parent)
    : QGroupBox(tr("Library folders"), parent), mediaSummary_(new ElidedTextLabel(summaryLines)),
      cookingSummary_(new ElidedTextLabel(summaryLines)), addMediaFolder_(new QPushButton(tr("Add Folder…"))),
      chooseCookingFolder_(new QPushButton(tr("Choose Folder…"))) {
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(14);
    // The media row comes first, then the divider, then the cooking row.
    column->addLayout(folderRow(tr("Series, videos, and photos"), mediaSummary_, addMediaFolder_));
    column->addWidget(divider);
    column->addLayout(folderRow(tr("Cooking"), cookingSummary_, chooseCookingFolder_));
}

void LibraryFoldersBox::setSummaries(const QString& mediaFolders, const QString& cookingFolder) {
    mediaSummary_->setText(mediaFolders);
    cookingSummary_->setText(cookingFolder);
}

void LibraryFoldersBox::setButtonsEnabled(bool enabled) {
    addMediaFolder_->setEnabled(enabled);
    chooseCookingFolder_->setEnabled(enabled);
}

} // namespace kelvane
