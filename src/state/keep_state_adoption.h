#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace kelvane {

// Carries an older installation's Keep state ("inventory.json", "keep-jobs.json", "keep-partials" from
// <legacy folder>/cache) into `cacheDirectory`, going through the legacy folders in order. The
// application's own copy is replaced only while it holds no work: a "keep-jobs.json" whose "jobs" is an
// empty array, or an empty "keep-partials" folder; "inventory.json" is never replaced. Own copies that
// cannot be read or listed count as holding work. Removing and copying failures throw PlatformError.
void adoptLegacyKeepState(const QString& cacheDirectory, const QStringList& legacyDirectories);

// Whether the text of the application's own "keep-jobs.json" holds work: anything but an object whose
// "jobs" is an empty array.
bool keepJobsTextHoldsWork(const QByteArray& text);

} // namespace kelvane
