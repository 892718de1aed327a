/*
 * Tests checkPropertyList, which judges raw property-list bytes, XML or binary, before libplist
 * sees them. It also tests parsePropertyList, which must return null for anything the check
 * refuses. The hostile files from the test support code are built around one valid definition, so
 * each refusal is tied to the part added. The Layout table then probes nesting depth and object
 * count at their edges, binary trailer fields, object offsets and lengths, and XML well-formedness
 * and encoding. verdictName turns verdicts into text so that a mismatch prints readably.
 */
#include "service/property_list.h"
#include "service/property_list_guard.h"
#include "support/binary_plist_writer.h"
#include "support/hostile_property_lists.h"

#include <gtest/gtest.h>
#include <ostream>

namespace kelvane {
namespace {

using testing::BinaryPlistWriter;
using testing::DefinitionEntries;
using Ref = BinaryPlistWriter::Ref;

// The data folder holds a two-byte UTF-8 letter. XmlInvalidUtf8 and XmlOverlongUtf8 later replace
// exactly those bytes.
const DefinitionEntries definition{
    .label = QStringLiteral("com.fennmoor.kelvane-agent"),
    .programArguments = {QStringLiteral("/opt/runtime/bin/node"), QStringLiteral("/opt/agent/server.mjs")},
    .environment = {{QStringLiteral("KELVANE_DATA_DIR"), QStringLiteral("/Users/zo\u00eb/Library/Kelvane")},
                    {QStringLiteral("KELVANE_APP_VERSION"), QStringLiteral("1.2.3")}},
};

const char* verdictName(PropertyListCheck check) {
    switch (check) {
    case PropertyListCheck::acceptable:
        return "acceptable";
    case PropertyListCheck::malformed:
        return "malformed";
    case PropertyListCheck::tooDeep:
        return "tooDeep";
    case PropertyListCheck::tooManyObjects:
        return "tooManyObjects";
    case PropertyListCheck::referenceCycle:
        return "referenceCycle";
    case PropertyListCheck::badKey:
        return "badKey";
    }
    // Reached only for a value outside the listed enumerators.
    return "?";
}

class HostileInput : public ::testing::TestWithParam<testing::HostilePropertyList> {};

TEST_P(HostileInput, IsRefusedForWhatItIsAndNeverReachesLibplist) {
    const QByteArray bytes = GetParam().build(definition);
    const std::string_view view(bytes.constData(), static_cast<std::size_t>(bytes.size()));

    // Verdicts are compared as names so that a failure shows which refusal happened.
    EXPECT_STREQ(verdictName(checkPropertyList(view)), verdictName(GetParam().refusedAs));
    EXPECT_EQ(parsePropertyList(bytes), nullptr);
}

INSTANTIATE_TEST_SUITE_P(PropertyListGuard, HostileInput,
                         ::testing::ValuesIn(testing::hostilePropertyLists()),
                         [](const auto& info) { return std::string(info.param.name); });

// The definition the hostile files are built around is itself fine in both forms.
TEST(PropertyListGuard, AcceptsTheDefinitionTheHostileFilesExtend) {
    for (const QByteArray& bytes :
         {testing::definitionXml(definition), testing::definitionBinary(definition)}) {
        EXPECT_EQ(
            checkPropertyList(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))),
            PropertyListCheck::acceptable);
        const PropertyList root = parsePropertyList(bytes);
        ASSERT_NE(root, nullptr);
        // Beyond passing the check, both forms parse back to the same program arguments and the
        // same KELVANE_DATA_DIR value.
        EXPECT_EQ(stringArray(plist_dict_get_item(root.get(), "ProgramArguments")),
                  definition.programArguments);
        EXPECT_EQ(stringDictionary(plist_dict_get_item(root.get(), "EnvironmentVariables"))
                      ->value(QStringLiteral("KELVANE_DATA_DIR")),
                  definition.environment.front().second);
    }
}

// Like the reader test's toBinary, but without any failure check; it is only given the known-good
// definition.
QByteArray libplistBinary(const QByteArray& xml) {
    plist_t root = nullptr;
    plist_from_xml(xml.constData(), static_cast<std::uint32_t>(xml.size()), &root);
    const PropertyList owned(root);
    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    QByteArray binary(bytes, static_cast<qsizetype>(length));
    plist_to_bin_free(bytes);
    return binary;
}

// An array nesting `levels` arrays, the innermost holding one string.
QByteArray binaryNesting(int levels) {
    // Each pass wraps the previous reference, so binaryNesting(64) is 64 arrays deep and
    // binaryNesting(65) goes one level past the accepted depth.
    BinaryPlistWriter writer;
    Ref inner = writer.string("bottom");
    for (int level = 0; level < levels; ++level) {
        inner = writer.array({inner});
    }
    return writer.bytes(inner);
}

// The leaf can be an empty element such as <true/>, to check that depth is judged the same with
// and without text content.
QByteArray xmlNesting(int levels, const QByteArray& leaf = "<string>bottom</string>") {
    return "<?xml version=\"1.0\"?>\n<plist version=\"1.0\">" + QByteArray("<array>").repeated(levels) +
           leaf + QByteArray("</array>").repeated(levels) + "</plist>\n";
}

// An array of `items` references to one string: items + 1 objects once expanded.
QByteArray binaryItems(int items) {
    BinaryPlistWriter writer;
    const Ref item = writer.string("x");
    return writer.bytes(writer.array(std::vector<Ref>(static_cast<std::size_t>(items), item)));
}

// Counted like binaryItems: the array plus one object per <true/>.
QByteArray xmlItems(int items) {
    return "<plist version=\"1.0\"><array>" + QByteArray("<true/>").repeated(items) + "</array></plist>";
}

// A string shared by a dictionary's many entries, and small diamonds: sharing alone is fine.
QByteArray binarySharing() {
    // shared is reached five times: twice through each entry of twice, and once directly. Nothing
    // refers back to itself, so this must pass as acceptable rather than referenceCycle.
    BinaryPlistWriter writer;
    const Ref shared = writer.stringArray({"a", "b"});
    const Ref twice = writer.array({shared, shared});
    return writer.bytes(writer.dictionary({{"One", twice}, {"Two", twice}, {"Three", shared}}));
}

// The trailer's fields, counted from the end of the file.
enum TrailerField : qsizetype {
    offsetWidth = 26,
    referenceWidth = 25,
    objectCount = 24,
    rootObject = 16,
    offsetTable = 8,
};

// Overwrites one field big-endian at its distance from the end: width 1 for the two width fields,
// 8 for the others. For example, objectCount with value 3 rewrites the 8 bytes starting 24 from
// the end to 00 00 00 00 00 00 00 03.
QByteArray withTrailer(QByteArray bytes, TrailerField field, std::uint64_t value) {
    const qsizetype at = bytes.size() - field;
    const int width = field == offsetWidth || field == referenceWidth ? 1 : 8;
    for (int index = 0; index < width; ++index) {
        bytes[at + index] = static_cast<char>((value >> (8 * (width - 1 - index))) & 0xFF);
    }
    return bytes;
}

QByteArray withByte(QByteArray bytes, qsizetype at, char value) {
    bytes[at] = value;
    return bytes;
}

// ["ab"] laid out by hand: the string at offset 8, the array at 11, the table at 13.
const QByteArray handMade = QByteArray("bplist00") +
                            QByteArray::fromHex("526162"
                                                "a100"
                                                "080b") +
                            QByteArray(6, '\0') + QByteArray::fromHex("0101") +
                            QByteArray::fromHex("0000000000000002"
                                                "0000000000000001"
                                                "000000000000000d");

struct GuardCase {
    const char* name;
    QByteArray bytes;
    PropertyListCheck check;
};

void PrintTo(const GuardCase& row, std::ostream* out) {
    *out << row.name;
}

class Layout : public ::testing::TestWithParam<GuardCase> {};

TEST_P(Layout, IsJudgedAndOnlyWhatPassesIsParsed) {
    const QByteArray& bytes = GetParam().bytes;
    // A view over the QByteArray's bytes, with no copy; the signed size is cast to size_t.
    const PropertyListCheck check =
        checkPropertyList(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));

    EXPECT_STREQ(verdictName(check), verdictName(GetParam().check));
    // Whatever passes is a property list libplist reads; whatever fails never reaches it.
    EXPECT_EQ(parsePropertyList(bytes) != nullptr, GetParam().check == PropertyListCheck::acceptable);
}

const QByteArray xmlDefinition = testing::definitionXml(definition);

// Writes each UTF-16 code unit low byte first; 'A' becomes 41 00. QString iterates code units, so
// characters beyond the BMP come out as surrogate pairs.
QByteArray utf16LittleEndian(const QByteArray& utf8) {
    QByteArray bytes;
    for (const QChar character : QString::fromUtf8(utf8)) {
        bytes += static_cast<char>(character.unicode() & 0xFF);
        bytes += static_cast<char>(character.unicode() >> 8);
    }
    return bytes;
}

// The declaration is rewritten to name UTF-16 so that it agrees with the bytes, yet the cases
// still expect a refusal.
const QByteArray xmlDefinitionInUtf16 =
    utf16LittleEndian(QByteArray(xmlDefinition).replace("UTF-8", "UTF-16"));

// Each trailer or byte case changes one field of handMade, whose string starts at 8 and offset
// table at 13. Writing 13 into the table aims an object at the table itself, and 2 aims it into
// the 8-byte header. StringAsBinaryRoot shows that a non-dictionary root passes this check. The
// well-formed XML case shows that comments, DOCTYPE, CDATA, character references and the five
// predefined entities are all accepted.
INSTANTIATE_TEST_SUITE_P(
    PropertyListGuard, Layout,
    ::testing::Values(
        GuardCase{"HandMadeBinary", handMade, PropertyListCheck::acceptable},
        GuardCase{"LibplistsOwnBinary", libplistBinary(xmlDefinition), PropertyListCheck::acceptable},
        GuardCase{"SharedObjects", binarySharing(), PropertyListCheck::acceptable},
        GuardCase{"BinaryNestedToTheLimit", binaryNesting(64), PropertyListCheck::acceptable},
        GuardCase{"BinaryNestedOneLevelTooDeep", binaryNesting(65), PropertyListCheck::tooDeep},
        GuardCase{"XmlNestedToTheLimit", xmlNesting(64), PropertyListCheck::acceptable},
        GuardCase{"XmlNestedOneLevelTooDeep", xmlNesting(65), PropertyListCheck::tooDeep},
        GuardCase{"XmlEmptyLeafNestedToTheLimit", xmlNesting(64, "<true/>"), PropertyListCheck::acceptable},
        GuardCase{"XmlEmptyLeafOneLevelTooDeep", xmlNesting(65, "<true/>"), PropertyListCheck::tooDeep},
        GuardCase{"BinaryObjectsToTheLimit", binaryItems(9'999), PropertyListCheck::acceptable},
        GuardCase{"BinaryOneObjectTooMany", binaryItems(10'000), PropertyListCheck::tooManyObjects},
        GuardCase{"XmlObjectsToTheLimit", xmlItems(9'999), PropertyListCheck::acceptable},
        GuardCase{"XmlOneObjectTooMany", xmlItems(10'000), PropertyListCheck::tooManyObjects},
        GuardCase{"Empty", "", PropertyListCheck::malformed},
        GuardCase{"HeaderOnly", "bplist00", PropertyListCheck::malformed},
        GuardCase{"OtherBinaryVersion", withByte(handMade, 7, '1'), PropertyListCheck::malformed},
        GuardCase{"NoObjects", withTrailer(handMade, objectCount, 0), PropertyListCheck::malformed},
        GuardCase{"MoreObjectsThanTheTableHolds", withTrailer(handMade, objectCount, 3),
                  PropertyListCheck::malformed},
        GuardCase{"HugeObjectCount", withTrailer(handMade, objectCount, ~0ULL), PropertyListCheck::malformed},
        GuardCase{"RootBeyondObjects", withTrailer(handMade, rootObject, 2), PropertyListCheck::malformed},
        GuardCase{"OffsetTableInTheTrailer", withTrailer(handMade, offsetTable, 16),
                  PropertyListCheck::malformed},
        GuardCase{"OffsetTableInTheHeader", withTrailer(handMade, offsetTable, 4),
                  PropertyListCheck::malformed},
        GuardCase{"OffsetWidthThree", withTrailer(handMade, offsetWidth, 3), PropertyListCheck::malformed},
        GuardCase{"ReferenceWidthZero", withTrailer(handMade, referenceWidth, 0),
                  PropertyListCheck::malformed},
        GuardCase{"ObjectInsideTheOffsetTable", withByte(handMade, 13, 13), PropertyListCheck::malformed},
        GuardCase{"ObjectInTheHeader", withByte(handMade, 13, 2), PropertyListCheck::malformed},
        GuardCase{"ReferenceBeyondObjects", withByte(handMade, 12, 2), PropertyListCheck::malformed},
        GuardCase{"StringLongerThanTheObjects", withByte(handMade, 8, '\x55'), PropertyListCheck::malformed},
        GuardCase{"ArrayLongerThanTheObjects", withByte(handMade, 11, '\xa3'), PropertyListCheck::malformed},
        GuardCase{"LengthWiderThanEightBytes", withByte(handMade, 8, '\x5f').replace(9, 1, "\x14"),
                  PropertyListCheck::malformed},
        GuardCase{"UnknownMarker", withByte(handMade, 8, '\x72'), PropertyListCheck::malformed},
        GuardCase{"StringAsBinaryRoot", withTrailer(handMade, rootObject, 0), PropertyListCheck::acceptable},
        GuardCase{"XmlWithEverythingWellFormed",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- made by hand -->\n"
                  "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                  "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version='1.0'>\n<dict>\n"
                  "\t<key>a &amp; b</key>\n\t<string><![CDATA[x < y]]> &#233;&#x1F600; "
                  "&lt;&gt;&quot;&apos;</string>\n"
                  "\t<!-- note --><key>Empty</key><string/>\n</dict>\n</plist>\n<!-- end -->\n",
                  PropertyListCheck::acceptable},
        GuardCase{"XmlWithByteOrderMark", "\xEF\xBB\xBF" + xmlDefinition, PropertyListCheck::malformed},
        GuardCase{"XmlInUtf16WithByteOrderMark", "\xFF\xFE" + xmlDefinitionInUtf16,
                  PropertyListCheck::malformed},
        GuardCase{"XmlInUtf16", xmlDefinitionInUtf16, PropertyListCheck::malformed},
        GuardCase{"XmlMismatchedClosingTag", "<plist version=\"1.0\"><dict></array></plist>",
                  PropertyListCheck::malformed},
        GuardCase{"XmlTextAfterRoot", xmlDefinition + "trailing", PropertyListCheck::malformed},
        GuardCase{"XmlRawControlCharacter", QByteArray(xmlDefinition).replace("<key>Label", "<key>\x01Label"),
                  PropertyListCheck::malformed},
        GuardCase{"XmlRawNul",
                  QByteArray(xmlDefinition).replace("<key>Label", QByteArray("<key>\0Label", 11)),
                  PropertyListCheck::malformed},
        GuardCase{"XmlInvalidUtf8", QByteArray(xmlDefinition).replace("zo\xc3\xab", "zo\xc3("),
                  PropertyListCheck::malformed},
        GuardCase{"XmlOverlongUtf8", QByteArray(xmlDefinition).replace("zo\xc3\xab", "zo\xc0\xaf"),
                  PropertyListCheck::malformed},
        GuardCase{"XmlSurrogateReference",
                  QByteArray(xmlDefinition).replace("Label</key>", "Label&#xD800;</key>"),
                  PropertyListCheck::malformed},
        GuardCase{"XmlUndefinedEntity", QByteArray(xmlDefinition).replace("Label</key>", "Label&nbsp;</key>"),
                  PropertyListCheck::malformed},
        GuardCase{
            "XmlUndefinedEntityInAttribute",
            QByteArray(xmlDefinition).replace("<plist version=\"1.0\">", "<plist version=\"1.0&nbsp;\">"),
            PropertyListCheck::malformed},
        GuardCase{"XmlUnquotedAttribute", "<plist version=1.0><dict/></plist>", PropertyListCheck::malformed},
        GuardCase{"XmlLessThanInAttribute", "<plist version=\"<\"><dict/></plist>",
                  PropertyListCheck::malformed},
        GuardCase{"XmlUnclosedComment", "<plist><dict/></plist><!-- open", PropertyListCheck::malformed},
        GuardCase{"XmlDoubleDashInComment", "<!-- a -- b --><plist><dict/></plist>",
                  PropertyListCheck::malformed},
        GuardCase{"XmlUnclosedCdata", "<plist><string><![CDATA[x</string></plist>",
                  PropertyListCheck::malformed},
        GuardCase{"XmlNoElement", "<?xml version=\"1.0\"?>\n", PropertyListCheck::malformed},
        GuardCase{"XmlDeclarationNotFirst", "<plist><dict/></plist><?xml version=\"1.0\"?>",
                  PropertyListCheck::malformed}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace kelvane
