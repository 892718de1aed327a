#pragma once

#include "platform/desktop.h"

#include <QList>
#include <QStringList>
#include <QUrl>
#include <optional>
#include <vector>

namespace kelvane::testing {

// Answers every folder choice with `nextChoice` (nothing: the user cancelled) and every open request with
// `acceptsOpening`, and records what it was asked to open.
class RecordingDesktop : public Desktop {
public:
    std::optional<QString> chooseFolder() override {
        ++choices;
        return nextChoice;
    }
    std::optional<QString> chooseFolderFor(const FolderRequest& request) override {
        folderRequests.push_back(request);
        return chooseFolder();
    }
    void openFolder(const QString& path) override { openedFolders.append(path); }
    bool openUrl(const QUrl& address) override {
        openedUrls.append(address);
        return acceptsOpening;
    }

    std::optional<QString> nextChoice;
    int choices = 0;
    std::vector<FolderRequest> folderRequests; // the requests of chooseFolderFor, in order
    QStringList openedFolders;
    bool acceptsOpening = true;
    QList<QUrl> openedUrls; // every request, the refused ones included
};

} // namespace kelvane::testing
