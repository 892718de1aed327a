/*
 * Declares the library folders box. Its summaries and buttons are reached through accessors, for
 * reading them or connecting to them.
 */
#pragma once

#include <QGroupBox>
#include <QString>

class QPushButton;

namespace kelvane {

class ElidedTextLabel;

// The chosen media and cooking folders, each with the button that changes it.
class LibraryFoldersBox : public QGroupBox {
    Q_OBJECT

public:
    explicit LibraryFoldersBox(QWidget* parent = nullptr);

    // Sets both summaries together; a text equal to the current one leaves that label untouched.
    void setSummaries(const QString& mediaFolders, const QString& cookingFolder);
    // Turns both folder buttons on or off together.
    void setButtonsEnabled(bool enabled);

    ElidedTextLabel* mediaSummary() const { return mediaSummary_; }
    ElidedTextLabel* cookingSummary() const { return cookingSummary_; }
    QPushButton* addMediaFolderButton() const { return addMediaFolder_; }
    QPushButton* chooseCookingFolderButton() const { return chooseCookingFolder_; }

private:
    ElidedTextLabel* mediaSummary_;
    ElidedTextLabel* cookingSummary_;
    QPushButton* addMediaFolder_;
    QPushButton* chooseCookingFolder_;
};

} // namespace kelvane
