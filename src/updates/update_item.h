#pragma once

#include <QString>
#include <QUrl>

namespace kelvane {

// One update offered by the feed, as the updater and its delegate see it.
struct UpdateItem {
    // The version compared against the running application's.
    QString version;
    // The version shown to people; the compared version when the feed gives no other.
    QString displayVersion;
    QUrl archiveAddress;
    qint64 archiveLength = 0;
    // Base64 ed25519 signature over the whole archive.
    QString edSignature;
    // Release notes: an address to show, or the item's own description text.
    QUrl releaseNotesAddress;
    QString releaseNotesText;
};

} // namespace kelvane
