#pragma once

#include <QString>
#include <compare>

namespace kelvane {

// Orders version strings the way update feeds (written for the macOS update framework too) expect:
//  - Everything from the first dash after the first character on is ignored: 1.5.5-335d3e2 and
//    1.5.5-a655360 are the same version.
//  - Each version is split into runs of digits, runs of letters and single separators; digit runs compare
//    as numbers of any length (1.10 is after 1.9), letter runs as text (1.0a3 before 1.0b1).
//  - When one side has fewer leading "number.number…" components, it is padded with zeros before its
//    suffix: 3.3b1 equals 3.3.0b1, 3.3 (5847) equals 3.3.0 (5847), 1.0 equals 1.0.0.
//  - Where the parts differ in kind, letters are older than anything (1.0b1 before 1.0.1) and a number is
//    newer than a separator.
//  - Extra parts after an equal start: a letter part makes the longer one older (1.0b before 1.0, 1.0b9
//    before 1.0), anything else but zeros and separators makes it newer (1.0 before 1.0 (1234), 1.0 before
//    1.0.1).
std::strong_ordering compareVersions(const QString& left, const QString& right);

} // namespace kelvane
