#include "updates/version_comparison.h"

#include <QList>
#include <QStringView>

namespace kelvane {

namespace {

enum class PartKind { number, letters, separator };

struct Part {
    PartKind kind;
    QStringView text;
};

PartKind kindOf(QChar character) {
    if (character >= QLatin1Char('0') && character <= QLatin1Char('9')) {
        return PartKind::number;
    }
    if (character.isLetter()) {
        return PartKind::letters;
    }
    return PartKind::separator;
}

// Every separator is a part of its own; digits and letters gather into runs.
QList<Part> split(const QString& version) {
    QList<Part> parts;
    qsizetype start = 0;
    while (start < version.size()) {
        const PartKind kind = kindOf(version.at(start));
        qsizetype end = start + 1;
        if (kind != PartKind::separator) {
            while (end < version.size() && kindOf(version.at(end)) == kind) {
                ++end;
            }
        }
        parts.append(Part{kind, QStringView(version).mid(start, end - start)});
        start = end;
    }
    return parts;
}

// Everything from the first dash after the first character on names a build, not a version.
QString withoutBuildSuffix(const QString& version) {
    const qsizetype dash = version.indexOf(QLatin1Char('-'), 1);
    return dash < 0 ? version : version.left(dash);
}

// How many parts the leading "number.number…" run takes, and how many numbers it holds.
struct LeadingNumbers {
    qsizetype partCount = 0;
    qsizetype numbers = 0;
};

LeadingNumbers leadingNumbers(const QList<Part>& parts) {
    LeadingNumbers run;
    while (run.partCount < parts.size() && parts.at(run.partCount).kind == PartKind::number) {
        ++run.numbers;
        ++run.partCount;
        const bool dotThenNumber = run.partCount + 1 < parts.size() &&
                                   parts.at(run.partCount).text == QLatin1String(".") &&
                                   parts.at(run.partCount + 1).kind == PartKind::number;
        if (!dotThenNumber) {
            break;
        }
        ++run.partCount;
    }
    return run;
}

// Pads the leading numbers with ".0" up to `numbers`, before whatever suffix follows them.
void padLeadingNumbers(QList<Part>& parts, const LeadingNumbers& run, qsizetype numbers) {
    static const QString dot = QStringLiteral(".");
    static const QString zero = QStringLiteral("0");
    qsizetype at = run.partCount;
    for (qsizetype count = run.numbers; count < numbers; ++count) {
        parts.insert(at++, Part{PartKind::separator, dot});
        parts.insert(at++, Part{PartKind::number, zero});
    }
}

// Digit runs of any length, without converting them to a machine integer that could overflow.
std::strong_ordering compareNumbers(QStringView left, QStringView right) {
    while (left.size() > 1 && left.front() == QLatin1Char('0')) {
        left = left.mid(1);
    }
    while (right.size() > 1 && right.front() == QLatin1Char('0')) {
        right = right.mid(1);
    }
    if (left.size() != right.size()) {
        return left.size() <=> right.size();
    }
    return left.compare(right) <=> 0;
}

bool isZero(const Part& part) {
    if (part.kind != PartKind::number) {
        return false;
    }
    for (const QChar digit : part.text) {
        if (digit != QLatin1Char('0')) {
            return false;
        }
    }
    return true;
}

// How the longer version compares with the shorter one when the shorter has run out: letters after the
// common start make a pre-release of it, anything else but zeros makes a later version.
std::strong_ordering compareRemainder(const QList<Part>& longer, qsizetype from) {
    for (qsizetype index = from; index < longer.size(); ++index) {
        const Part& part = longer.at(index);
        if (part.kind == PartKind::separator || isZero(part)) {
            continue;
        }
        return part.kind == PartKind::letters ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    return std::strong_ordering::equal;
}

} // namespace

std::strong_ordering compareVersions(const QString& left, const QString& right) {
    const QString leftVersion = withoutBuildSuffix(left);
    const QString rightVersion = withoutBuildSuffix(right);
    QList<Part> leftParts = split(leftVersion);
    QList<Part> rightParts = split(rightVersion);
    const LeadingNumbers leftRun = leadingNumbers(leftParts);
    const LeadingNumbers rightRun = leadingNumbers(rightParts);
    if (leftRun.numbers > 0 && rightRun.numbers > 0) {
        if (leftRun.numbers < rightRun.numbers) {
            padLeadingNumbers(leftParts, leftRun, rightRun.numbers);
        } else if (rightRun.numbers < leftRun.numbers) {
            padLeadingNumbers(rightParts, rightRun, leftRun.numbers);
        }
    }
    const qsizetype common = std::min(leftParts.size(), rightParts.size());
    for (qsizetype index = 0; index < common; ++index) {
        const Part& a = leftParts.at(index);
        const Part& b = rightParts.at(index);
        if (a.kind == b.kind) {
            std::strong_ordering order = std::strong_ordering::equal;
            if (a.kind == PartKind::number) {
                order = compareNumbers(a.text, b.text);
            } else if (a.kind == PartKind::letters) {
                order = a.text.compare(b.text) <=> 0;
            }
            if (order != std::strong_ordering::equal) {
                return order;
            }
            continue;
        }
        // Letters lose against anything (a pre-release); a number wins against a separator.
        if (a.kind == PartKind::letters) {
            return std::strong_ordering::less;
        }
        if (b.kind == PartKind::letters) {
            return std::strong_ordering::greater;
        }
        return a.kind == PartKind::number ? std::strong_ordering::greater : std::strong_ordering::less;
    }
    if (leftParts.size() > common) {
        return compareRemainder(leftParts, common);
    }
    if (rightParts.size() > common) {
        return 0 <=> compareRemainder(rightParts, common);
    }
    return std::strong_ordering::equal;
}

} // namespace kelvane
