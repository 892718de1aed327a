/*
 * Wraps libplist. parsePropertyList lets bytes reach libplist only after they pass the size limit
 * and checkPropertyList, and xmlPropertyList serialises a tree. Three typed views read strings,
 * string arrays and string dictionaries out of a parsed tree. The views are strict: one item of
 * another type makes the whole array or dictionary absent rather than partly read. Iterators and
 * keys allocated by libplist are released through FreeDeleter on every return path.
 */
#include "service/property_list.h"

#include "platform/errors.h"
#include "service/property_list_guard.h"

#include <QCoreApplication>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace kelvane {

namespace {

// libplist hands out malloc'ed iterators and keys.
struct FreeDeleter {
    void operator()(void* pointer) const { std::free(pointer); }
};

} // namespace

PropertyList parsePropertyList(const QByteArray& bytes) {
    // The 32-bit cap matches the length type plist_from_memory takes, so the cast below cannot
    // truncate. An empty buffer is refused before any check runs.
    if (bytes.isEmpty() ||
        static_cast<std::uint64_t>(bytes.size()) > std::numeric_limits<std::uint32_t>::max() ||
        checkPropertyList(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))) !=
            PropertyListCheck::acceptable) {
        return nullptr;
    }
    plist_t root = nullptr;
    plist_from_memory(bytes.constData(), static_cast<std::uint32_t>(bytes.size()), &root);
    return PropertyList(root);
}

QByteArray xmlPropertyList(plist_t root) {
    char* xml = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(root, &xml, &length);
    if (xml == nullptr) {
        throw PlatformError(
            QCoreApplication::translate("PropertyList", "The property list could not be written."));
    }
    // The text is copied into the QByteArray before libplist's buffer is released, so the result
    // owns its own storage.
    QByteArray bytes(xml, static_cast<qsizetype>(length));
    plist_to_xml_free(xml);
    return bytes;
}

std::optional<QString> stringValue(plist_t node) {
    if (node == nullptr || plist_get_node_type(node) != PLIST_STRING) {
        return std::nullopt;
    }
    std::uint64_t length = 0;
    const char* text = plist_get_string_ptr(node, &length);
    if (text == nullptr) {
        // A string node that gives no text pointer reads as an empty string, not as absent.
        return QString();
    }
    return QString::fromUtf8(text, static_cast<qsizetype>(length));
}

std::optional<QStringList> stringArray(plist_t node) {
    if (node == nullptr || plist_get_node_type(node) != PLIST_ARRAY) {
        return std::nullopt;
    }
    // Walked with an iterator: libplist 2.2 finds an item by its index by walking the list from the start.
    plist_array_iter rawIterator = nullptr;
    plist_array_new_iter(node, &rawIterator);
    // Owned from here, so the iterator is freed on every return below, including the refusal of a
    // non-string item.
    const std::unique_ptr<void, FreeDeleter> iterator(rawIterator);
    if (iterator == nullptr) {
        return std::nullopt;
    }
    QStringList values;
    while (true) {
        plist_t item = nullptr;
        plist_array_next_item(node, rawIterator, &item);
        // A null item marks the end of the array, so an empty array yields an empty list rather
        // than absence.
        if (item == nullptr) {
            return values;
        }
        std::optional<QString> value = stringValue(item);
        if (!value) {
            return std::nullopt;
        }
        values.append(*value);
    }
}

std::optional<QMap<QString, QString>> stringDictionary(plist_t node) {
    if (node == nullptr || plist_get_node_type(node) != PLIST_DICT) {
        return std::nullopt;
    }
    QMap<QString, QString> values;
    plist_dict_iter rawIterator = nullptr;
    plist_dict_new_iter(node, &rawIterator);
    const std::unique_ptr<void, FreeDeleter> iterator(rawIterator);
    while (true) {
        char* rawKey = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(node, rawIterator, &rawKey, &item);
        // The key is owned as soon as it is returned, so it is freed on the end-of-dictionary
        // return and on refusal as well as after insertion.
        const std::unique_ptr<char, FreeDeleter> key(rawKey);
        if (item == nullptr) {
            return values;
        }
        std::optional<QString> value = stringValue(item);
        // A missing key or a non-string value discards everything read so far; a repeated key
        // would keep its last value, as QMap::insert replaces.
        if (!value || key == nullptr) {
            return std::nullopt;
        }
        values.insert(QString::fromUtf8(key.get()), *value);
    }
}

} // namespace kelvane
