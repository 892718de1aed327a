#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace kelvane {

// The longest cause shown; longer ones end in "…".
inline constexpr qsizetype agentFailureCauseLength = 200;

// Why the agent last gave up, as its error log says: the last line that is time-stamped at or after `since`
// and says something once its time stamp and the agent's name are taken off, with control characters
// removed and at most agentFailureCauseLength characters long. Lines from earlier starts, and lines without
// a time stamp, are never the cause. Nothing when there is no such line or no log.
std::optional<QString> agentFailureCause(const QString& errorLogFile, const QDateTime& since);

} // namespace kelvane
