/*
 * Builds service definitions (label, program arguments, optional environment, RunAtLoad) as XML or
 * binary property lists, and a catalogue of hostile variants, each paired with a PropertyListCheck
 * value. Binary variants go through binaryWith, which writes the ordinary entries and appends one
 * extra entry that a callback builds on the same writer. XML variants start from definitionXml and
 * then append text, chop it or substitute it. The depth and item-count cases share hostileCount.
 */
#include "hostile_property_lists.h"

#include "binary_plist_writer.h"

#include <functional>
#include <string>

namespace kelvane::testing {

namespace {

using Ref = BinaryPlistWriter::Ref;
using Entry = std::pair<Ref, Ref>;

constexpr int hostileCount = 100'000;

// Constant-initialised: tests build their files from it while static objects are being initialised.
constexpr char standardDoctype[] = "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                                   "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n";

// toHtmlEscaped turns &, <, > and " into entities, so markup characters in labels and arguments
// stay literal text.
QByteArray escaped(const QString& text) {
    return text.toHtmlEscaped().toUtf8();
}

QByteArray stringEntry(const QString& key, const QString& value) {
    return "<key>" + escaped(key) + "</key><string>" + escaped(value) + "</string>\n";
}

// Like the platform's own writer: ASCII strings stay ASCII, any other text is stored as UTF-16.
Ref text(BinaryPlistWriter& writer, const QString& value) {
    // One character at or above 0x80 sends the whole string to UTF-16; e.g. "cafe" is stored as 4
    // ASCII bytes and "café" as 4 UTF-16 units.
    bool ascii = true;
    for (const QChar character : value) {
        ascii = ascii && character.unicode() < 0x80;
    }
    if (ascii) {
        // toLatin1 loses nothing here, because every character is below 0x80.
        const QByteArray latin = value.toLatin1();
        return writer.string(std::string_view(latin.constData(), static_cast<std::size_t>(latin.size())));
    }
    // QString already holds UTF-16, so its units are reused as they are; size() counts units, so a
    // surrogate pair counts two.
    return writer.utf16String(std::u16string_view(reinterpret_cast<const char16_t*>(value.utf16()),
                                                  static_cast<std::size_t>(value.size())));
}

// Entries run Label, ProgramArguments, EnvironmentVariables if any, RunAtLoad, then the extra one;
// the top dictionary is added last, so it has the highest number and becomes the root.
QByteArray binaryWith(const DefinitionEntries& definition,
                      const std::function<Entry(BinaryPlistWriter&)>& extra) {
    BinaryPlistWriter writer;
    std::vector<Entry> entries;
    entries.emplace_back(writer.string("Label"), text(writer, definition.label));
    std::vector<Ref> arguments;
    for (const QString& argument : definition.programArguments) {
        arguments.push_back(text(writer, argument));
    }
    entries.emplace_back(writer.string("ProgramArguments"), writer.array(arguments));
    if (!definition.environment.isEmpty()) {
        std::vector<Entry> variables;
        for (const auto& [name, value] : definition.environment) {
            variables.emplace_back(text(writer, name), text(writer, value));
        }
        entries.emplace_back(writer.string("EnvironmentVariables"), writer.dictionary(variables));
    }
    entries.emplace_back(writer.string("RunAtLoad"), writer.boolean(true));
    // definitionBinary passes nullptr, which leaves the plain definition.
    if (extra) {
        entries.push_back(extra(writer));
    }
    return writer.bytes(writer.dictionary(entries));
}

QByteArray repeated(const QByteArray& part, int count) {
    QByteArray result;
    // Reserving once avoids regrowth; e.g. "<array>" repeated 100,000 times is 700,000 bytes.
    result.reserve(part.size() * count);
    for (int index = 0; index < count; ++index) {
        result += part;
    }
    return result;
}

QByteArray asciiKeyWithNul(const DefinitionEntries& definition) {
    return binaryWith(definition, [](BinaryPlistWriter& writer) {
        // The explicit length 10 keeps the embedded NUL, which would otherwise end the view at
        // "Run".
        return Entry(writer.string(std::string_view("Run\0AtLoad", 10)), writer.boolean(true));
    });
}

QByteArray utf16KeyWithNul(const DefinitionEntries& definition) {
    return binaryWith(definition, [](BinaryPlistWriter& writer) {
        // Eleven units including é and the NUL; the é makes the key non-ASCII, as UTF-16 keys are.
        return Entry(writer.utf16String(std::u16string_view(u"Keep\u00e9\0Alive", 11)), writer.boolean(true));
    });
}

QByteArray integerKey(const DefinitionEntries& definition) {
    return binaryWith(
        definition, [](BinaryPlistWriter& writer) { return Entry(writer.integer(7), writer.boolean(true)); });
}

QByteArray nestedDeep(const DefinitionEntries& definition) {
    return binaryWith(definition, [](BinaryPlistWriter& writer) {
        Ref inner = writer.string("bottom");
        // Each pass wraps the previous object in a one-item array, so the returned ref is the
        // outermost of 100,000 arrays around "bottom".
        for (int level = 0; level < hostileCount; ++level) {
            inner = writer.array({inner});
        }
        return Entry(writer.string("Sockets"), inner);
    });
}

QByteArray manyItems(const DefinitionEntries& definition) {
    return binaryWith(definition, [](BinaryPlistWriter& writer) {
        const Ref item = writer.string("x");
        // The array holds 100,000 references to one single string object.
        return Entry(writer.string("Sockets"), writer.array(std::vector<Ref>(hostileCount, item)));
    });
}

// Twenty levels of eight references to the level below: a few hundred bytes that expand to 8^20 objects.
QByteArray sharedNestedArrays(const DefinitionEntries& definition) {
    return binaryWith(definition, [](BinaryPlistWriter& writer) {
        Ref level = writer.string("x");
        for (int depth = 0; depth < 20; ++depth) {
            // Each level is one array naming the level below eight times; e.g. level 2 reaches "x"
            // by 64 paths.
            level = writer.array(std::vector<Ref>(8, level));
        }
        return Entry(writer.string("Sockets"), level);
    });
}

QByteArray arrayContainingItself(const DefinitionEntries& definition) {
    return binaryWith(definition, [](BinaryPlistWriter& writer) {
        const Ref key = writer.string("Sockets");
        // No object is added between this call and the array, so the array gets this number and
        // its only item is itself.
        const Ref self = writer.next();
        return Entry(key, writer.array({self}));
    });
}

QByteArray dictionariesContainingEachOther(const DefinitionEntries& definition) {
    return binaryWith(definition, [](BinaryPlistWriter& writer) {
        const Ref key = writer.string("Sockets");
        const Ref first = writer.next();
        // The two dictionaries are added back to back, so the second gets first + 1; each refers
        // to the other under the shared "Sockets" key.
        const Ref second = first + 1;
        writer.dictionary({{key, second}});
        writer.dictionary({{key, first}});
        return Entry(key, first);
    });
}

QByteArray xmlWithoutClosingPlist(const DefinitionEntries& definition) {
    QByteArray xml = definitionXml(definition);
    // Removes exactly the closing tag and newline that definitionXml ends with, leaving the root
    // open.
    xml.chop(QByteArray("</plist>\n").size());
    return xml;
}

QByteArray xmlNestedDeep(const DefinitionEntries& definition) {
    // 100,000 opening tags followed by as many closing tags, all correctly nested.
    return definitionXml(definition, "<key>Sockets</key>" + repeated("<array>", hostileCount) +
                                         repeated("</array>", hostileCount) + "\n");
}

QByteArray xmlManyItems(const DefinitionEntries& definition) {
    return definitionXml(definition,
                         "<key>Sockets</key><array>" + repeated("<true/>", hostileCount) + "</array>\n");
}

QByteArray xmlKeyWithNul(const DefinitionEntries& definition) {
    // &#0; refers to U+0000, a character XML 1.0 does not allow.
    return definitionXml(definition, "<key>Run&#0;AtLoad</key><true/>\n");
}

// Entities that double at every level, declared in an internal subset.
QByteArray xmlEntityExpansion(const DefinitionEntries& definition) {
    // Each level doubles the one before: e0 is 16 characters, e1 32, and e30 16 × 2^30, about 17
    // billion, if expanded.
    QByteArray subset = "<!DOCTYPE plist [\n<!ENTITY e0 \"xxxxxxxxxxxxxxxx\">\n";
    for (int level = 1; level <= 30; ++level) {
        subset += "<!ENTITY e" + QByteArray::number(level) + " \"&e" + QByteArray::number(level - 1) + ";&e" +
                  QByteArray::number(level - 1) + ";\">\n";
    }
    subset += "]>\n";
    // The replace works only while standardDoctype matches the DOCTYPE text that definitionXml
    // writes, byte for byte.
    return definitionXml(definition, "<key>Sockets</key><string>&e30;</string>\n")
        .replace(standardDoctype, subset);
}

QByteArray xmlSecondRoot(const DefinitionEntries& definition) {
    // A second plist element follows the closed first root.
    return definitionXml(definition) + "<plist version=\"1.0\"><dict/></plist>\n";
}

} // namespace

QByteArray definitionXml(const DefinitionEntries& definition, const QByteArray& extraEntries) {
    QByteArray entries = stringEntry(QStringLiteral("Label"), definition.label);
    entries += "<key>ProgramArguments</key>\n<array>\n";
    for (const QString& argument : definition.programArguments) {
        entries += "<string>" + escaped(argument) + "</string>\n";
    }
    entries += "</array>\n";
    if (!definition.environment.isEmpty()) {
        entries += "<key>EnvironmentVariables</key>\n<dict>\n";
        for (const auto& [name, value] : definition.environment) {
            entries += stringEntry(name, value);
        }
        entries += "</dict>\n";
    }
    entries += "<key>RunAtLoad</key><true/>\n";
    // extraEntries goes after RunAtLoad and before the dict closes, which is where the hostile XML
    // variants put their entries.
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") + standardDoctype +
           "<plist version=\"1.0\">\n<dict>\n" + entries + extraEntries + "</dict>\n</plist>\n";
}

QByteArray definitionBinary(const DefinitionEntries& definition) {
    return binaryWith(definition, nullptr);
}

// Each row holds a name, the function that builds the file from a definition, and the check paired
// with it.
QList<HostilePropertyList> hostilePropertyLists() {
    return {
        {"BinaryAsciiKeyWithNul", &asciiKeyWithNul, PropertyListCheck::badKey},
        {"BinaryUtf16KeyWithNul", &utf16KeyWithNul, PropertyListCheck::badKey},
        {"BinaryIntegerKey", &integerKey, PropertyListCheck::badKey},
        {"BinaryNested100000Deep", &nestedDeep, PropertyListCheck::tooDeep},
        {"BinaryArrayOf100000Items", &manyItems, PropertyListCheck::tooManyObjects},
        {"BinarySharedNestedArrays", &sharedNestedArrays, PropertyListCheck::tooManyObjects},
        {"BinaryArrayContainingItself", &arrayContainingItself, PropertyListCheck::referenceCycle},
        {"BinaryDictionariesContainingEachOther", &dictionariesContainingEachOther,
         PropertyListCheck::referenceCycle},
        {"XmlWithoutClosingPlist", &xmlWithoutClosingPlist, PropertyListCheck::malformed},
        {"XmlNested100000Deep", &xmlNestedDeep, PropertyListCheck::tooDeep},
        {"XmlArrayOf100000Items", &xmlManyItems, PropertyListCheck::tooManyObjects},
        {"XmlKeyWithNulReference", &xmlKeyWithNul, PropertyListCheck::malformed},
        {"XmlEntityExpansion", &xmlEntityExpansion, PropertyListCheck::malformed},
        {"XmlSecondRootElement", &xmlSecondRoot, PropertyListCheck::malformed},
    };
}

} // namespace kelvane::testing
