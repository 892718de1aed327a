/*
 * Prints a QString as quoted text and a QStringList as {"a", "b"}, converting each element through
 * toStdString.
 */
#pragma once

#include <QString>
#include <QStringList>
#include <ostream>

// Readable gtest failure output for Qt text values.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QStringList& list, std::ostream* out) {
    *out << '{';
    for (qsizetype index = 0; index < list.size(); ++index) {
        *out << (index == 0 ? "" : ", ") << '"' << list.at(index).toStdString() << '"';
    }
    *out << '}';
}
