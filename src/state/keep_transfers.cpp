/*
 * Answers whether the agent's Keep job file still lists queued or running work, and writes the
 * marker that records an approved restart. hasActiveKeepTransfers reads the file afresh and hands
 * its bytes to keepJobsListActiveTransfer, which parses them as a JSON object.
 * writeApprovedRestartMarker creates the updates folder first, then writes the marker file whole.
 */
#include "state/keep_transfers.h"

#include "platform/errors.h"
#include "platform/file_writing.h"
#include "service/json_object_file.h"
#include "state/file_operations.h"

#include <QFile>
#include <nlohmann/json.hpp>

namespace kelvane {

bool keepJobsListActiveTransfer(const QByteArray& text) {
    const std::optional<nlohmann::json> document = parseJsonObject(text);
    if (!document) {
        return false;
    }
    // A missing or non-array "jobs", or a single non-object entry in it, rejects the whole list,
    // so {"jobs":[{"state":"running"},3]} answers false.
    const auto jobs = document->find("jobs");
    if (jobs == document->end() || !jobs->is_array() ||
        !std::all_of(jobs->begin(), jobs->end(), [](const nlohmann::json& job) { return job.is_object(); })) {
        return false;
    }
    return std::any_of(jobs->begin(), jobs->end(), [](const nlohmann::json& job) {
        const auto state = job.find("state");
        // The state must be a string and exactly "queued" or "running"; "Running" or a missing
        // state does not count.
        return state != job.end() && state->is_string() && (*state == "queued" || *state == "running");
    });
}

bool hasActiveKeepTransfers(const CompanionLayout& layout) {
    QFile file(layout.keepJobsFile());
    // A missing or unreadable file fails open() and answers false without reading anything.
    return file.open(QIODevice::ReadOnly) && keepJobsListActiveTransfer(file.readAll());
}

void writeApprovedRestartMarker(const CompanionLayout& layout, const QString& previousVersion,
                                const QDateTime& approvedAt) {
    createFolder(layout.updatesDirectory());
    // approvedAt is stored in UTC ISO form, so 14:00 at +02:00 is written as 12:00Z.
    const nlohmann::json marker{
        {"approvedAt", approvedAt.toUTC().toString(Qt::ISODate).toStdString()},
        {"previousVersion", previousVersion.toStdString()},
    };
    const QByteArray bytes = QByteArray::fromStdString(marker.dump(2));
    writeWholeFile(layout.approvedRestartMarkerFile(), bytes, 0644);
}

} // namespace kelvane
