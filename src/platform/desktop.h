#pragma once

#include <QString>
#include <optional>

namespace kelvane {

// What the companion asks of the desktop: a modal folder choice and opening a folder in the file browser.
// The window supplies the real one; tests supply a recording fake.
class Desktop {
public:
    virtual ~Desktop() = default;

    // Runs the folder-choice dialog (folders only, one at a time, confirm button "Choose") and returns the
    // chosen folder's plain absolute path, or nothing when the user cancels.
    virtual std::optional<QString> chooseFolder() = 0;

    // Fire and forget: whether the file browser opened is not looked at.
    virtual void openFolder(const QString& path) = 0;
};

} // namespace kelvane
