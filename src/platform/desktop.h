#pragma once

#include <QString>
#include <QUrl>
#include <optional>

namespace kelvane {

// Which folder the user is asked for, so the dialog can say so and open where the current choice is.
enum class FolderPurpose { any, media, cooking };
struct FolderRequest {
    FolderPurpose purpose = FolderPurpose::any;
    std::optional<QString> current; // the folder chosen last time, if any: the dialog opens there
};

// What the companion asks of the desktop: a modal folder choice, opening a folder in the file browser, and
// handing a file or web address to its default handler.
// The window supplies the real one; tests supply a recording fake.
class Desktop {
public:
    virtual ~Desktop() = default;

    // Runs the folder-choice dialog (folders only, one at a time, confirm button "Choose") and returns the
    // chosen folder's plain absolute path, or nothing when the user cancels.
    virtual std::optional<QString> chooseFolder() = 0;
    // The same, titled for its purpose; a desktop without titles asks as chooseFolder() does.
    virtual std::optional<QString> chooseFolderFor(const FolderRequest& request) {
        static_cast<void>(request);
        return chooseFolder();
    }

    // Fire and forget: whether the file browser opened is not looked at.
    virtual void openFolder(const QString& path) = 0;

    // Opens `address` with the desktop's default handler: a package with the system installer, an
    // application bundle by launching it, a web address in the browser. True when the desktop accepted the
    // request; a desktop that cannot open anything answers false.
    virtual bool openUrl(const QUrl& address) = 0;
};

} // namespace kelvane
