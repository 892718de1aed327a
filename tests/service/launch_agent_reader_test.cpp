/*
 * Checks how the launch-agent reader decides whether an installed launchd definition belongs to
 * this application, and which service version that definition records. Each test writes a
 * definition file, and usually a configuration file, into a temporary home. InspectionFixture
 * supplies those paths through its CompanionLayout. The reader's result then goes to
 * companionOwnsLaunchAgent and installedServiceVersion. DefinitionShape runs every shape case in
 * both XML and binary encodings. DamagedDefinition and HostileDefinition feed files that must
 * yield no answer, and the last tests cover an absent file, a directory in the file's place, and a
 * data folder spelled in the other Unicode normalization form.
 */
#include "service/launch_agent_reader.h"
#include "service/property_list.h"
#include "support/hostile_property_lists.h"
#include "support/qt_print.h"
#include "support/temp_home.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace kelvane {
namespace {

using testing::TempHome;

// The data folder's name holds an accented letter, composed here; cases may spell it decomposed.
const QString supportFolder = QStringLiteral("Library/Support Caf\u00e9");

// A definition as launchd's own tools write one; @ARGS@ and @ENV@ are the entries under test.
const QByteArray definitionTemplate = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>Label</key>
	<string>com.fennmoor.kelvane-agent</string>
@ARGS@
@ENV@
	<key>RunAtLoad</key>
	<true/>
	<key>KeepAlive</key>
	<true/>
	<key>ProcessType</key>
	<string>Background</string>
</dict>
</plist>
)";

// The cases below expect ownership for any first argument paired with a script path ending in
// agent/server.mjs, such as /opt/agent/server.mjs or a rollback copy's path. A different file
// name, folder name or letter case is refused.
const QByteArray ownArguments = R"(<key>ProgramArguments</key>
<array><string>/Applications/Kelvane.app/Contents/Resources/runtime/bin/node</string>
<string>/Applications/Kelvane.app/Contents/Resources/agent/server.mjs</string></array>)";

// The items are raw plist fragments and are not checked here, so cases can put an integer among
// the strings or give a single argument.
QByteArray arguments(const QByteArray& items) {
    return "<key>ProgramArguments</key><array>" + items + "</array>";
}

// The value is a whole plist element rather than text, so a case can store a non-string such as a
// real.
QByteArray version(const QByteArray& value) {
    return "<key>KELVANE_APP_VERSION</key>" + value;
}

// KELVANE_CONFIG and the caller's data-directory element may carry the @DATA@ placeholder, which
// the test fills in later. An empty versionEntry drops the version key altogether. Anything in
// extra lands after PATH, for example a <true/> value that makes the dictionary hold a non-string.
QByteArray environment(const QByteArray& dataDirectory,
                       const QByteArray& versionEntry = version("<string>1.2.3</string>"),
                       const QByteArray& extra = {}) {
    return "<key>EnvironmentVariables</key><dict>"
           "<key>KELVANE_CONFIG</key><string>@DATA@/gallery.config.json</string>"
           "<key>KELVANE_DATA_DIR</key>" +
           dataDirectory + versionEntry + "<key>PATH</key><string>/usr/bin:/bin</string>" + extra + "</dict>";
}

// Once @DATA@ is filled in, this matches the fixture's data directory exactly and records version
// 1.2.3.
const QByteArray ownEnvironment = environment("<string>@DATA@</string>");

// One definition layout and its expected results.
struct ShapeCase {
    const char* name;
    QByteArray programArguments;
    QByteArray environmentVariables;
    // Whether the configuration file exists when the definition is read. OwnButNoConfiguration
    // shows that ownership needs the file.
    bool configExists;
    // The expected answer from companionOwnsLaunchAgent.
    bool owned;
    // The expected installed version, or nullopt when the reader should report none.
    std::optional<QString> version;
};

// Lets gtest print a failing case by its name instead of dumping the raw byte arrays.
void PrintTo(const ShapeCase& shape, std::ostream* out) {
    *out << shape.name;
}

// Every shape case runs once per encoding. The binary form comes from toBinary applied to the same
// filled-in XML.
enum class Encoding { xml, binary };

// Not a gtest fixture by itself; each test class mixes it with Test or TestWithParam. Its data
// folder lies inside the temporary home, so every path the layout derives carries the accented
// folder name.
class InspectionFixture {
protected:
    // The application-support base is pointed into the temporary home before the layout is built,
    // which is why layout is an optional emplaced afterwards. Both directories are created so that
    // the later writes can succeed.
    explicit InspectionFixture(const QString& support = supportFolder) {
        Platform platform = home.platform();
        platform.bases.applicationSupport = home.path() + QLatin1Char('/') + support;
        layout.emplace(platform.bases, platform.uid);
        QDir().mkpath(layout->launchAgentsDirectory());
        QDir().mkpath(layout->dataDirectory());
    }

    void writeConfig(const QByteArray& contents) const { writeTo(layout->configFile(), contents); }
    void writeDefinition(const QByteArray& contents) const { writeTo(layout->launchAgentFile(), contents); }

    // Truncate lets a second write in the same test replace the earlier contents. A failed ASSERT
    // here only leaves this helper, as gtest fatal assertions do; the calling test carries on with
    // the failure recorded.
    static void writeTo(const QString& path, const QByteArray& contents) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(contents), contents.size());
    }

    TempHome home;
    std::optional<CompanionLayout> layout;
};

// A definition libplist cannot parse leaves root null. That adds a non-fatal failure and returns
// an empty array instead of aborting the caller.
QByteArray toBinary(const QByteArray& xml) {
    plist_t root = nullptr;
    plist_from_xml(xml.constData(), static_cast<std::uint32_t>(xml.size()), &root);
    const PropertyList owned(root);
    if (root == nullptr) {
        ADD_FAILURE() << "test definition is not a property list";
        return {};
    }
    // plist_to_bin hands back a buffer it allocated. QByteArray copies it before plist_to_bin_free
    // releases it.
    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    QByteArray binary(bytes, static_cast<qsizetype>(length));
    plist_to_bin_free(bytes);
    // The bplist00 header proves the binary case really feeds the binary format rather than XML.
    EXPECT_TRUE(binary.startsWith("bplist00"));
    return binary;
}

// Combine crosses the 21 shape cases with both encodings, giving 42 runs.
class DefinitionShape : public InspectionFixture,
                        public ::testing::TestWithParam<std::tuple<ShapeCase, Encoding>> {};

TEST_P(DefinitionShape, DecidesOwnershipAndVersion) {
    const auto& [shape, encoding] = GetParam();
    const QString dataDirectory = layout->dataDirectory();
    // If the folder name had no composed letter to decompose, the decomposed case would compare
    // identical strings and prove nothing, so the test stops here.
    const QString decomposed = dataDirectory.normalized(QString::NormalizationForm_D);
    ASSERT_NE(decomposed, dataDirectory);

    // The placeholders are filled into the XML before any conversion, so both encodings carry
    // identical strings. The grave variant swaps U+00E9 for U+00E8, giving a path that differs
    // only in its accent and is not canonically equivalent to the real one.
    QByteArray xml = definitionTemplate;
    xml.replace("@ARGS@", shape.programArguments)
        .replace("@ENV@", shape.environmentVariables)
        .replace("@DATA_NFD@", decomposed.toUtf8())
        .replace("@DATA_GRAVE@", QString(dataDirectory).replace(QChar(0xe9), QChar(0xe8)).toUtf8())
        .replace("@DATA@", dataDirectory.toUtf8());
    writeDefinition(encoding == Encoding::xml ? xml : toBinary(xml));
    // OwnButNoConfiguration expects no ownership yet still version 1.2.3, so the version read does
    // not depend on this file.
    if (shape.configExists) {
        writeConfig("{\"port\": 47821}\n");
    }

    // The reader runs afresh for each check. The version expectations show the version is kept
    // even when ownership fails on arguments or data folder, but is lost when the environment is
    // absent, is not a dictionary, or holds any non-string value.
    EXPECT_EQ(companionOwnsLaunchAgent(*layout, readInstalledLaunchAgent(*layout)), shape.owned);
    EXPECT_EQ(installedServiceVersion(readInstalledLaunchAgent(*layout)), shape.version);
}

// The version ownEnvironment records, shared by most cases.
const QString v123 = QStringLiteral("1.2.3");

INSTANTIATE_TEST_SUITE_P(
    LaunchAgentInspection, DefinitionShape,
    ::testing::Combine(
        ::testing::Values(
            ShapeCase{"Own", ownArguments, ownEnvironment, true, true, v123},
            ShapeCase{"OwnButNoConfiguration", ownArguments, ownEnvironment, false, false, v123},
            ShapeCase{"RollbackCopy",
                      arguments("<string>/x/Kelvane/Updates/last-agent/runtime/bin/node</string>"
                                "<string>/x/Kelvane/Updates/last-agent/agent/server.mjs</string>"),
                      environment("<string>@DATA@</string>", version("<string>0.9.0</string>")), true, true,
                      QStringLiteral("0.9.0")},
            ShapeCase{"DataFolderSpelledDecomposed", ownArguments, environment("<string>@DATA_NFD@</string>"),
                      true, true, v123},
            ShapeCase{"VersionKeptUntrimmed", ownArguments,
                      environment("<string>@DATA@</string>", version("<string> 2.0 \n</string>")), true, true,
                      QStringLiteral(" 2.0 \n")},
            ShapeCase{"NoVersion", ownArguments, environment("<string>@DATA@</string>", ""), true, true,
                      std::nullopt},
            ShapeCase{"OneProgramArgument", arguments("<string>/usr/local/bin/node</string>"), ownEnvironment,
                      true, false, v123},
            ShapeCase{"OtherScriptName",
                      arguments("<string>/usr/local/bin/node</string><string>/opt/agent/server.js</string>"),
                      ownEnvironment, true, false, v123},
            ShapeCase{"ScriptSuffixIsCaseSensitive",
                      arguments("<string>/usr/local/bin/node</string><string>/opt/Agent/server.mjs</string>"),
                      ownEnvironment, true, false, v123},
            ShapeCase{
                "ScriptFolderMustBeWhole",
                arguments("<string>/usr/local/bin/node</string><string>/opt/myagent/server.mjs</string>"),
                ownEnvironment, true, false, v123},
            ShapeCase{
                "ThirdArgumentAllowed",
                arguments("<string>/n</string><string>/opt/agent/server.mjs</string><string>--x</string>"),
                ownEnvironment, true, true, v123},
            ShapeCase{
                "NonStringProgramArgument",
                arguments("<string>/n</string><string>/opt/agent/server.mjs</string><integer>3</integer>"),
                ownEnvironment, true, false, v123},
            ShapeCase{"ProgramArgumentsNotAnArray",
                      "<key>ProgramArguments</key><string>/opt/agent/server.mjs</string>", ownEnvironment,
                      true, false, v123},
            ShapeCase{"NoEnvironment", ownArguments, "", true, false, std::nullopt},
            ShapeCase{"EnvironmentNotADictionary", ownArguments,
                      "<key>EnvironmentVariables</key><array><string>@DATA@</string></array>", true, false,
                      std::nullopt},
            ShapeCase{"NonStringEnvironmentValue", ownArguments,
                      environment("<string>@DATA@</string>", version("<string>1.2.3</string>"),
                                  "<key>DEBUG</key><true/>"),
                      true, false, std::nullopt},
            ShapeCase{"VersionNotAString", ownArguments,
                      environment("<string>@DATA@</string>", version("<real>1.2</real>")), true, false,
                      std::nullopt},
            ShapeCase{"OtherDataFolder", ownArguments,
                      environment("<string>/Users/dev/kelvane-data</string>"), true, false, v123},
            ShapeCase{"DataFolderWithTrailingSlash", ownArguments, environment("<string>@DATA@/</string>"),
                      true, false, v123},
            ShapeCase{"OtherAccent", ownArguments, environment("<string>@DATA_GRAVE@</string>"), true, false,
                      v123},
            ShapeCase{"NoDataFolder", ownArguments,
                      "<key>EnvironmentVariables</key><dict><key>KELVANE_APP_VERSION</key>"
                      "<string>1.2.3</string></dict>",
                      true, false, v123}),
        ::testing::Values(Encoding::xml, Encoding::binary)),
    [](const auto& info) {
        // Yields names such as RollbackCopy_Binary; each must be unique across the 42 runs.
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) == Encoding::xml ? "_Xml" : "_Binary");
    });

// Bytes that are not a usable definition, named for printing.
struct DamagedCase {
    const char* name;
    QByteArray contents;
};

void PrintTo(const DamagedCase& damaged, std::ostream* out) {
    *out << damaged.name;
}

class DamagedDefinition : public InspectionFixture, public ::testing::TestWithParam<DamagedCase> {};

// The configuration file is present, so a refusal can only come from the definition's bytes.
TEST_P(DamagedDefinition, IsNeitherOwnedNorVersioned) {
    writeConfig("{}\n");
    writeDefinition(GetParam().contents);
    EXPECT_FALSE(companionOwnsLaunchAgent(*layout, readInstalledLaunchAgent(*layout)));
    EXPECT_EQ(installedServiceVersion(readInstalledLaunchAgent(*layout)), std::nullopt);
}

// The data-folder placeholders stay unfilled. These bytes serve only as a source to cut short
// below, in XML and in binary.
QByteArray ownDefinition() {
    QByteArray xml = definitionTemplate;
    return xml.replace("@ARGS@", ownArguments).replace("@ENV@", ownEnvironment);
}

// TruncatedXml keeps the first half of the text, and TruncatedBinary keeps 40 bytes of libplist's
// encoding, losing its end. Json, TopLevelArray and TopLevelStringBinary all contain the version
// text or key, but not as an entry of a root dictionary.
INSTANTIATE_TEST_SUITE_P(
    LaunchAgentInspection, DamagedDefinition,
    ::testing::Values(DamagedCase{"Empty", ""},
                      DamagedCase{"TruncatedXml", ownDefinition().left(ownDefinition().size() / 2)},
                      DamagedCase{"BinaryHeaderThenGarbage", QByteArray("bplist00") + QByteArray(64, '\xff')},
                      DamagedCase{"TruncatedBinary", toBinary(ownDefinition()).left(40)},
                      DamagedCase{"RandomBytes", QByteArray::fromHex("00ff10ee7fc3283a9b0001")},
                      DamagedCase{"Json", R"({"EnvironmentVariables": {"KELVANE_APP_VERSION": "1.2.3"}})"},
                      DamagedCase{"TopLevelArray", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array>"
                                                   "<string>1.2.3</string></array></plist>"},
                      DamagedCase{
                          "TopLevelStringBinary",
                          toBinary("<plist version=\"1.0\"><string>KELVANE_APP_VERSION</string></plist>")}),
    [](const auto& info) { return std::string(info.param.name); });

// The application's own definition with one hostile part added: without it the definition is owned, so a
// negative answer shows that the whole file was refused, without a crash, a hang or a blow-up in memory.
class OwnDefinitionFixture : public InspectionFixture {
protected:
    // Uses the fixture's real data directory and the program arguments ownArguments uses. Without
    // a hostile addition these entries are owned and versioned, as HostileDefinitionBase confirms
    // in both forms.
    testing::DefinitionEntries ownEntries() const {
        return {.label = QStringLiteral("com.fennmoor.kelvane-agent"),
                .programArguments =
                    {QStringLiteral("/Applications/Kelvane.app/Contents/Resources/runtime/bin/node"),
                     QStringLiteral("/Applications/Kelvane.app/Contents/Resources/agent/server.mjs")},
                .environment = {{QStringLiteral("KELVANE_DATA_DIR"), layout->dataDirectory()},
                                {QStringLiteral("KELVANE_APP_VERSION"), QStringLiteral("1.2.3")}}};
    }
};

class HostileDefinition : public OwnDefinitionFixture,
                          public ::testing::TestWithParam<testing::HostilePropertyList> {};

// Beyond the two answers, the reader itself must return nothing, and both consumers must accept
// that empty result.
TEST_P(HostileDefinition, IsNeitherOwnedNorVersioned) {
    writeConfig("{}\n");
    writeDefinition(GetParam().build(ownEntries()));
    const std::optional<InstalledLaunchAgentDefinition> definition = readInstalledLaunchAgent(*layout);
    EXPECT_FALSE(definition.has_value());
    EXPECT_FALSE(companionOwnsLaunchAgent(*layout, definition));
    EXPECT_EQ(installedServiceVersion(definition), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(LaunchAgentInspection, HostileDefinition,
                         ::testing::ValuesIn(testing::hostilePropertyLists()),
                         [](const auto& info) { return std::string(info.param.name); });

class HostileDefinitionBase : public OwnDefinitionFixture, public ::testing::Test {};

TEST_F(HostileDefinitionBase, IsOwnedInBothFormsWithoutTheHostilePart) {
    writeConfig("{}\n");
    // The same file is overwritten with each form in turn, and the configuration written once
    // serves both.
    for (const QByteArray& bytes :
         {testing::definitionXml(ownEntries()), testing::definitionBinary(ownEntries())}) {
        writeDefinition(bytes);
        const std::optional<InstalledLaunchAgentDefinition> definition = readInstalledLaunchAgent(*layout);
        EXPECT_TRUE(companionOwnsLaunchAgent(*layout, definition));
        EXPECT_EQ(installedServiceVersion(definition), QStringLiteral("1.2.3"));
    }
}

class MissingDefinition : public InspectionFixture, public ::testing::Test {};

// First there is no file at all.
TEST_F(MissingDefinition, IsNeitherOwnedNorVersioned) {
    writeConfig("{}\n");
    EXPECT_FALSE(companionOwnsLaunchAgent(*layout, readInstalledLaunchAgent(*layout)));
    EXPECT_EQ(installedServiceVersion(readInstalledLaunchAgent(*layout)), std::nullopt);

    // Then a directory stands at the definition's path, so reading it as a file fails and still
    // yields no answer.
    QDir().mkpath(layout->launchAgentFile());
    EXPECT_FALSE(companionOwnsLaunchAgent(*layout, readInstalledLaunchAgent(*layout)));
    EXPECT_EQ(installedServiceVersion(readInstalledLaunchAgent(*layout)), std::nullopt);
}

// The other direction of canonical equivalence: this user's folder is the decomposed spelling.
class DecomposedDataFolder : public InspectionFixture, public ::testing::Test {
protected:
    // Here the user's own folder is decomposed, the reverse of the default fixture.
    DecomposedDataFolder() : InspectionFixture(supportFolder.normalized(QString::NormalizationForm_D)) {}
};

TEST_F(DecomposedDataFolder, MatchesADefinitionThatSpellsItComposed) {
    // The composed spelling must really differ from the layout's path, or this test would compare
    // equal strings.
    const QString composed = layout->dataDirectory().normalized(QString::NormalizationForm_C);
    ASSERT_NE(composed, layout->dataDirectory());
    // Both KELVANE_CONFIG and KELVANE_DATA_DIR get the composed spelling, while the layout uses
    // the decomposed one.
    QByteArray xml = definitionTemplate;
    writeDefinition(xml.replace("@ARGS@", ownArguments)
                        .replace("@ENV@", ownEnvironment)
                        .replace("@DATA@", composed.toUtf8()));
    writeConfig("{}\n");
    EXPECT_TRUE(companionOwnsLaunchAgent(*layout, readInstalledLaunchAgent(*layout)));
}

} // namespace
} // namespace kelvane
