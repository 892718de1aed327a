#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <plist/plist.h>
#include <type_traits>

namespace kelvane {

struct PropertyListDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};

// Owns one libplist tree.
using PropertyList = std::unique_ptr<std::remove_pointer_t<plist_t>, PropertyListDeleter>;

// Parses XML or binary property-list bytes; null when they are not a property list or fail the checks of
// property_list_guard.h, which keep hostile files away from libplist.
PropertyList parsePropertyList(const QByteArray& bytes);

// Serialises a tree as an XML property list, version 1.0; throws PlatformError when libplist produces
// nothing.
QByteArray xmlPropertyList(plist_t root);

// Typed views of a node; each is absent when the node is missing or of another shape.
std::optional<QString> stringValue(plist_t node);
std::optional<QStringList> stringArray(plist_t node);
std::optional<QMap<QString, QString>> stringDictionary(plist_t node);

} // namespace kelvane
