/*
 * Checks legacyStateDirectories, which lists the folders old state may be adopted from. The list
 * always starts with two fixed folders under the home. It then adds folders taken from the
 * installed launch agent definition: the folder of the second program argument, followed by the
 * KELVANE_DATA_DIR value. Each definition case is written once as XML and once as a binary
 * property list, and read back through readInstalledLaunchAgent. Several kinds of entry add
 * nothing: empty paths, the layout's own data folder and spellings that clean up to an earlier
 * entry. A single non-string program argument or environment value drops that whole source. A
 * damaged or non-dictionary definition leaves only the fixed folders.
 */
#include "file_snapshot.h"
#include "service/companion_layout.h"
#include "service/property_list.h"
#include "state/legacy_directories.h"
#include "support/qt_print.h"
#include "support/temp_home.h"

#include <QDir>
#include <gtest/gtest.h>

namespace kelvane {
namespace {

using testing::TempHome;

// Every definition case runs in both encodings, so the reader must give the same result for either
// format.
enum class Encoding { xml, binary };

// A launch agent definition; @HOME@, @DATA@ and @RESOURCES@ stand for this test's folders.
struct DefinitionCase {
    // Printed by PrintTo and used for the generated test name.
    const char* name;
    std::optional<QByteArray> definition; // the root element, or nothing for no file
    QStringList expected;                 // after the two fixed locations
};

// Googletest calls this to describe a parameter in failure messages, so only the case name is
// shown instead of a dump of the struct's bytes.
void PrintTo(const DefinitionCase& definitionCase, std::ostream* out) {
    *out << definitionCase.name;
}

// Its KELVANE_DATA_DIR is the layout's own data folder, which is dropped, so this definition
// contributes only the script's folder.
const QByteArray ownDefinition = R"(<key>Label</key><string>com.fennmoor.kelvane-agent</string>
<key>ProgramArguments</key><array>
<string>@RESOURCES@/runtime/bin/node</string><string>@RESOURCES@/agent/server.mjs</string></array>
<key>EnvironmentVariables</key><dict>
<key>KELVANE_CONFIG</key><string>@DATA@/gallery.config.json</string>
<key>KELVANE_DATA_DIR</key><string>@DATA@</string>
<key>KELVANE_APP_VERSION</key><string>1.0.0</string></dict>
<key>RunAtLoad</key><true/>)";

// The script lies under the home and the data folder lies elsewhere, so both are expected: script
// folder first, then data folder.
const QByteArray developerDefinition = R"(<key>ProgramArguments</key><array>
<string>/usr/local/bin/node</string><string>@HOME@/work/kelvane/agent/server.mjs</string></array>
<key>EnvironmentVariables</key><dict><key>KELVANE_DATA_DIR</key><string>/srv/kelvane-state</string></dict>)";

// Wraps entries in the root dictionary; writeDefinition adds the XML header and the plist element
// around it.
QByteArray dict(const QByteArray& entries) {
    return "<dict>" + entries + "</dict>";
}

class LegacyDefinitionFile : public ::testing::Test {
protected:
    // Members are initialised before this body runs, so the layout is ready here; creating
    // LaunchAgents gives each definition file a folder to go into.
    LegacyDefinitionFile() { QDir().mkpath(layout.launchAgentsDirectory()); }

    // Used on both the written definitions and the expected lists, so both sides name this run's
    // actual folders. It dereferences the resources base, which the temporary home's platform must
    // therefore provide.
    QString expand(QString text) const {
        return text.replace(QStringLiteral("@HOME@"), home.path())
            .replace(QStringLiteral("@DATA@"), layout.dataDirectory())
            .replace(QStringLiteral("@RESOURCES@"), *layout.bases().resources);
    }

    // The binary form is converted from this same XML, so both encodings carry identical content
    // after placeholder expansion.
    void writeDefinition(const QByteArray& root, Encoding encoding) const {
        const QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" +
                               expand(QString::fromUtf8(root)).toUtf8() + "</plist>\n";
        testing::writeBytes(layout.launchAgentFile(), encoding == Encoding::xml ? xml : toBinary(xml));
    }

    // Parses with the program's own property list parser and serialises with libplist's
    // plist_to_bin. The buffer is copied into a QByteArray before plist_to_bin_free releases it. A
    // parse failure is recorded and yields empty bytes, which would then be written as an empty
    // definition.
    static QByteArray toBinary(const QByteArray& xml) {
        const PropertyList root = parsePropertyList(xml);
        if (root == nullptr) {
            ADD_FAILURE() << "the test definition is not a property list";
            return {};
        }
        char* bytes = nullptr;
        std::uint32_t length = 0;
        plist_to_bin(root.get(), &bytes, &length);
        QByteArray binary(bytes, static_cast<qsizetype>(length));
        plist_to_bin_free(bytes);
        // Binary property lists begin with the "bplist00" magic; this confirms the conversion
        // really produced the binary format.
        EXPECT_TRUE(binary.startsWith("bplist00"));
        return binary;
    }

    // Declaration order is construction order: platform is copied from home, and layout is built
    // from platform, so these three must stay in this order.
    TempHome home;
    Platform platform = home.platform();
    CompanionLayout layout{platform.bases, platform.uid};
};

class LegacyDirectories : public LegacyDefinitionFile,
                          public ::testing::WithParamInterface<std::tuple<DefinitionCase, Encoding>> {};

TEST_P(LegacyDirectories, ListsFixedThenDefinitionLocationsWithoutDataFolderOrDuplicates) {
    // Each test gets one definition case paired with one encoding from the Combine below.
    const auto& [definitionCase, encoding] = GetParam();
    // A nullopt definition leaves no file, which exercises the absent-definition path.
    if (definitionCase.definition) {
        writeDefinition(*definitionCase.definition, encoding);
    }

    // The two fixed folders come first and in this order in every case, before anything read from
    // the definition.
    QStringList expected{home.path() + QStringLiteral("/Documents/side projects/kelvane/agent"),
                         home.path() + QStringLiteral("/Downloads/agent")};
    for (const QString& location : definitionCase.expected) {
        expected.append(expand(location));
    }
    EXPECT_EQ(legacyStateDirectories(layout, readInstalledLaunchAgent(layout)), expected);
}

// Cleaned spellings decide duplicates. "@HOME@/Downloads/agent/" loses its slash and repeats the
// second fixed folder. "@DATA@/../Other/./../Kelvane" cleans back to the data folder.
// "/srv/x/../agent" and "/srv/agent/." both clean to "/srv/agent", and only the first built, in
// its original spelling, is kept. Empty strings would point into the root folder once joined with
// a file name, so they are skipped.
INSTANTIATE_TEST_SUITE_P(
    Definitions, LegacyDirectories,
    ::testing::Combine(
        ::testing::Values(
            DefinitionCase{"NoDefinition", std::nullopt, {}},
            // The script's folder holds no state, so adopting from it is harmless; the data folder is ours.
            DefinitionCase{"OwnDefinition", dict(ownDefinition), {"@RESOURCES@/agent"}},
            DefinitionCase{"DeveloperDefinition",
                           dict(developerDefinition),
                           {"@HOME@/work/kelvane/agent", "/srv/kelvane-state"}},
            DefinitionCase{
                "SingleProgramArgumentStillAddsDataFolder",
                dict("<key>ProgramArguments</key><array><string>/opt/agent/server.mjs</string></array>"
                     "<key>EnvironmentVariables</key><dict><key>KELVANE_DATA_DIR</key>"
                     "<string>/srv/old</string></dict>"),
                {"/srv/old"}},
            DefinitionCase{"ArgumentsThatAreNotAllStringsAddNoScriptFolder",
                           dict("<key>ProgramArguments</key><array><string>/usr/bin/node</string>"
                                "<string>/opt/agent/server.mjs</string><integer>1</integer></array>"
                                "<key>EnvironmentVariables</key><dict><key>KELVANE_DATA_DIR</key>"
                                "<string>/srv/old</string></dict>"),
                           {"/srv/old"}},
            DefinitionCase{"EnvironmentWithANonStringValueAddsNoDataFolder",
                           dict("<key>ProgramArguments</key><array><string>/usr/bin/node</string>"
                                "<string>/opt/agent/server.mjs</string></array>"
                                "<key>EnvironmentVariables</key><dict><key>KELVANE_DATA_DIR</key>"
                                "<string>/srv/old</string><key>DEBUG</key><true/></dict>"),
                           {"/opt/agent"}},
            DefinitionCase{"TrailingSlashRepeatsAFixedLocation",
                           dict("<key>EnvironmentVariables</key><dict><key>KELVANE_DATA_DIR</key>"
                                "<string>@HOME@/Downloads/agent/</string></dict>"),
                           {}},
            DefinitionCase{"DotComponentsNameTheDataFolder",
                           dict("<key>EnvironmentVariables</key><dict><key>KELVANE_DATA_DIR</key>"
                                "<string>@DATA@/../Other/./../Kelvane</string></dict>"),
                           {}},
            DefinitionCase{"DuplicateIsReturnedAsFirstBuilt",
                           dict("<key>ProgramArguments</key><array><string>/usr/bin/node</string>"
                                "<string>/srv/x/../agent/server.mjs</string></array>"
                                "<key>EnvironmentVariables</key><dict><key>KELVANE_DATA_DIR</key>"
                                "<string>/srv/agent/.</string></dict>"),
                           {"/srv/x/../agent"}},
            // Joined with a file name, an empty folder path would point into the root folder.
            DefinitionCase{"EmptyPathsAddNothing",
                           dict("<key>ProgramArguments</key><array><string>/usr/bin/node</string>"
                                "<string></string></array>"
                                "<key>EnvironmentVariables</key><dict><key>KELVANE_DATA_DIR</key>"
                                "<string></string></dict>"),
                           {}},
            DefinitionCase{"NotADictionary", "<array><string>/srv/old</string></array>", {}}),
        ::testing::Values(Encoding::xml, Encoding::binary)),
    [](const auto& info) {
        // For example, "OwnDefinition" with the binary encoding becomes "OwnDefinitionBinary".
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) == Encoding::xml ? "Xml" : "Binary");
    });

// The three inputs are truncated XML, a binary header followed by junk, and an empty file. Each
// one overwrites the same definition file and must leave exactly the two fixed folders.
TEST_F(LegacyDefinitionFile, DamagedDefinitionLeavesTheFixedLocations) {
    for (const QByteArray& damaged : {QByteArray("<?xml version=\"1.0\"?><plist><dict><key>Program"),
                                      QByteArray("bplist00\x01\x02garbage", 17), QByteArray()}) {
        testing::writeBytes(layout.launchAgentFile(), damaged);
        EXPECT_EQ(legacyStateDirectories(layout, readInstalledLaunchAgent(layout)).size(), 2)
            << damaged.toStdString();
    }
}

// The data folder written in Unicode decomposed form must still be recognised as the data folder
// and dropped.
TEST_F(LegacyDefinitionFile, DecomposedSpellingOfTheDataFolderIsDropped) {
    // The base now holds a precomposed é, so the data folder's path contains a character with two
    // Unicode spellings.
    platform.bases.applicationSupport = home.path() + QStringLiteral("/Library/Support Caf\u00e9");
    const CompanionLayout accented{platform.bases, platform.uid};
    const QString decomposed = accented.dataDirectory().normalized(QString::NormalizationForm_D);
    // Guards the test itself: had normalisation changed nothing, the two spellings would be
    // identical and nothing would be proven.
    ASSERT_NE(decomposed, accented.dataDirectory());
    writeDefinition(dict("<key>EnvironmentVariables</key><dict><key>KELVANE_DATA_DIR</key><string>" +
                         decomposed.toUtf8() + "</string></dict>"),
                    Encoding::xml);

    // Two entries means only the fixed folders, so comparison with the data folder ignores the
    // difference in normalisation.
    EXPECT_EQ(legacyStateDirectories(accented, readInstalledLaunchAgent(accented)).size(), 2);
}

} // namespace
} // namespace kelvane
