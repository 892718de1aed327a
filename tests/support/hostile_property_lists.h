#pragma once

#include "service/property_list_guard.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <ostream>

namespace kelvane::testing {

// A launch agent definition that readers accept on its own.
struct DefinitionEntries {
    QString label;
    QStringList programArguments;
    QList<QPair<QString, QString>> environment;
};

// One hostile file: the definition with one part added that must make readers refuse the whole file, and
// that libplist 2.2 alone would crash on, hang on, or blow up in memory for.
struct HostilePropertyList {
    const char* name;
    QByteArray (*build)(const DefinitionEntries& definition);
    PropertyListCheck refusedAs;
};

inline void PrintTo(const HostilePropertyList& row, std::ostream* out) {
    *out << row.name;
}

// Binary and XML ones: keys holding U+0000, nesting 100,000 deep, 100,000 items, shared nested arrays
// that expand beyond any memory, reference cycles, a missing </plist>, an internal DTD subset.
QList<HostilePropertyList> hostilePropertyLists();

// The definition alone, in both forms, for checking that the hostile part is what readers refuse.
QByteArray definitionXml(const DefinitionEntries& definition, const QByteArray& extraEntries = {});
QByteArray definitionBinary(const DefinitionEntries& definition);

} // namespace kelvane::testing
