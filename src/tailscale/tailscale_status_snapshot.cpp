/*
 * Turns the raw bytes printed by `tailscale status --json` into a TailscaleSnapshot.
 * decodeStatusOutput pads its owned buffer and decodes it, then retries once on a lossily
 * re-encoded UTF-8 copy when the first attempt fails and the re-encoding changed the bytes.
 * snapshotFromStatusOutput maps the decoded document's backend state, the self node's user login,
 * the tailnet name and the DNS name onto the snapshot.
 */
#include "tailscale/tailscale_status_snapshot.h"

#include "platform/child_process.h"

#include <QCoreApplication>

namespace kelvane {

namespace {

// Strips every leading and trailing dot but keeps inner ones: "host.example.ts.net." gives
// "host.example.ts.net", and "..." gives an empty string because first and last meet.
QString withoutOuterDots(const QString& name) {
    qsizetype first = 0;
    qsizetype last = name.size();
    while (first < last && name.at(first) == QLatin1Char('.')) {
        ++first;
    }
    while (last > first && name.at(last - 1) == QLatin1Char('.')) {
        --last;
    }
    return name.mid(first, last - first);
}

} // namespace

std::optional<TailscaleStatusDocument> decodeStatusOutput(QByteArray output) {
    // Reserving padding in the buffer this function owns lets the first decode read it in place
    // instead of copying it.
    reserveParserPadding(output);
    if (auto document = decodeStatusDocument(output)) {
        return document;
    }
    // Other callers see the output as text with invalid sequences replaced (and a leading byte-order mark
    // dropped); a document is only refused if that text is not one either.
    QByteArray asText = decodeLossyUtf8(output).toUtf8();
    // Identical bytes mean the lossy decode changed nothing, so a second attempt would fail the
    // same way.
    if (asText == output) {
        return std::nullopt;
    }
    output = QByteArray(); // no need to keep both copies of a large document
    reserveParserPadding(asText);
    return decodeStatusDocument(asText);
}

std::optional<TailscaleSnapshot> snapshotFromStatusOutput(QByteArray output, const PlatformWords& words) {
    const auto document = decodeStatusOutput(std::move(output));
    if (!document) {
        return std::nullopt;
    }

    TailscaleSnapshot snapshot;
    // Matching ignores case, and a missing state becomes an empty string, which falls through to
    // unavailable.
    const QString state = document->backendState.value_or(QString()).toLower();
    if (state == QLatin1String("running")) {
        snapshot.state = TailscaleConnectionState::connected;
    } else if (state == QLatin1String("needslogin") || state == QLatin1String("nostate")) {
        snapshot.state = TailscaleConnectionState::needsSignIn;
        snapshot.message = QCoreApplication::translate("TailscaleIntegration",
                                                       "Open Tailscale and sign in to your private network.");
    } else {
        snapshot.state = TailscaleConnectionState::unavailable;
        snapshot.message = QCoreApplication::translate("PlatformWords", words.tailscaleNotConnected);
    }

    // Self.UserID is turned into the decimal member name under User, so 42 looks up "42". A
    // missing self node, user id, user map or entry leaves loginName empty.
    if (document->selfNode && document->selfNode->userID && document->users) {
        const auto user = document->users->find(QString::number(*document->selfNode->userID));
        if (user != document->users->end()) {
            snapshot.loginName = user->second.loginName;
        }
    }
    if (document->currentTailnet) {
        snapshot.tailnetName = document->currentTailnet->name;
    }
    if (document->selfNode && document->selfNode->dnsName) {
        snapshot.dnsName = withoutOuterDots(*document->selfNode->dnsName);
    }
    return snapshot;
}

} // namespace kelvane
