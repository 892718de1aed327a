#pragma once

#include "service/companion_layout.h"

#include <QDateTime>
#include <QString>

namespace kelvane {

// Whether the agent's Keep job file lists a transfer that is queued or running. Every problem with the
// file reads as "no", so a damaged file never holds an update back. Read afresh on every call.
bool hasActiveKeepTransfers(const CompanionLayout& layout);

// The same answer for the text of a Keep job file.
bool keepJobsListActiveTransfer(const QByteArray& text);

// Leaves the marker by which the next launch knows that a restart for an update was approved. Throws
// PlatformError when the folder or the file cannot be written.
void writeApprovedRestartMarker(const CompanionLayout& layout, const QString& previousVersion,
                                const QDateTime& approvedAt);

} // namespace kelvane
