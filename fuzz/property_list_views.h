/*
 * Shared by the binary and XML property list fuzz targets, this walks a parsed tree depth-first
 * and reads every node through the same string, string-array and string-dictionary views the
 * application uses, plus the two dictionary keys it looks up by name.
 */
#pragma once

#include "service/property_list.h"

#include <cstdlib>
#include <memory>

namespace kelvane::fuzzing {

// Reads every entry of a parsed tree through the typed views the application uses, descending into
// dictionaries and arrays with libplist's iterators.
inline void readThroughViews(plist_t node) {
    (void)stringValue(node);
    (void)stringArray(node);
    (void)stringDictionary(node);
    // These two keys are looked up by name, as the application does, besides the generic walk
    // below that reaches them as ordinary entries.
    if (plist_get_node_type(node) == PLIST_DICT) {
        (void)stringArray(plist_dict_get_item(node, "ProgramArguments"));
        (void)stringDictionary(plist_dict_get_item(node, "EnvironmentVariables"));
        plist_dict_iter iterator = nullptr;
        plist_dict_new_iter(node, &iterator);
        // Holding the iterator here frees it on every way out of the loop.
        const std::unique_ptr<void, decltype(&std::free)> owned(iterator, &std::free);
        for (;;) {
            char* key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, iterator, &key, &item);
            // The key comes back as an allocated copy and is freed each step; a null item marks
            // the end of the dictionary.
            std::free(key);
            if (item == nullptr) {
                break;
            }
            readThroughViews(item);
        }
    } else if (plist_get_node_type(node) == PLIST_ARRAY) {
        plist_array_iter iterator = nullptr;
        plist_array_new_iter(node, &iterator);
        const std::unique_ptr<void, decltype(&std::free)> owned(iterator, &std::free);
        for (;;) {
            plist_t item = nullptr;
            plist_array_next_item(node, iterator, &item);
            if (item == nullptr) {
                break;
            }
            readThroughViews(item);
        }
    }
}

} // namespace kelvane::fuzzing
