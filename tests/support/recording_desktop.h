#pragma once

#include "platform/desktop.h"

#include <QStringList>
#include <optional>

namespace kelvane::testing {

// Answers every folder choice with `nextChoice` (nothing: the user cancelled) and records what it was
// asked to open.
class RecordingDesktop : public Desktop {
public:
    std::optional<QString> chooseFolder() override {
        ++choices;
        return nextChoice;
    }
    void openFolder(const QString& path) override { openedFolders.append(path); }

    std::optional<QString> nextChoice;
    int choices = 0;
    QStringList openedFolders;
};

} // namespace kelvane::testing
