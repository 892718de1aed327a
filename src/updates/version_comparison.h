#pragma once

#include <QString>
#include <compare>

namespace kelvane {

// Orders version strings the way update feeds expect: each is split into runs of digits, runs of letters
// and single separators; digit runs compare as numbers (1.10 is after 1.9), letter runs as text. A
// letter run marks a pre-release, so 1.0 is after 1.0b1 and 1.0b9 before 1.0b10. Trailing zeros and
// separators count for nothing: 1.0 and 1.0.0 are the same version.
std::strong_ordering compareVersions(const QString& left, const QString& right);

} // namespace kelvane
