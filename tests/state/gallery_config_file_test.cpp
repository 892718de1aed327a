/*
 * Tests GalleryConfigFile::port over a table of file contents. A whole number is returned as
 * written, even outside the port range or negative. Anything else falls back to 47821: a missing
 * or malformed file, a non-object, a wrong type or fraction, or a number too large. The fixture
 * points the GalleryConfigFile at a fixed path in a temporary home, and a case writes there only
 * when it carries contents.
 */
#include "state/gallery_config_file.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

class ConfiguredPortFile {
protected:
    void writeConfig(const QByteArray& contents) const { home.writeFile(relativePath, contents); }

    static inline const QString relativePath = QStringLiteral("Kelvane/gallery.config.json");
    testing::TempHome home;
    // home is declared first, so its path exists when this member is built.
    GalleryConfigFile config{home.path() + QLatin1Char('/') + relativePath};
};

struct PortCase {
    const char* name;
    std::optional<QByteArray> config; // absent: no file
    int port;
};

void PrintTo(const PortCase& port, std::ostream* out) {
    *out << port.name;
}

class ConfiguredPort : public ConfiguredPortFile, public ::testing::TestWithParam<PortCase> {};

TEST_P(ConfiguredPort, IsTheWholeNumberOrTheDefault) {
    if (GetParam().config) {
        writeConfig(*GetParam().config);
    }
    EXPECT_EQ(config.port(), GetParam().port);
}

// The cases show that 8080.0 counts as whole. An unparseable number anywhere in the file, such as
// 1e400 under "load", fails the whole read. One object plus 255 nested arrays is still readable,
// while 256 arrays fall back to the default.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfiguredPort,
    ::testing::Values(
        PortCase{"WholeNumber", R"({"port": 8080, "libraryFolders": []})", 8080},
        PortCase{"WholeNumberWrittenWithFraction", R"({"port": 8080.0})", 8080},
        PortCase{"OutsidePortRangeKept", R"({"port": 70000})", 70000},
        PortCase{"NegativeKept", R"({"port": -1})", -1}, PortCase{"NoFile", std::nullopt, 47821},
        PortCase{"String", R"({"port": "8080"})", 47821}, PortCase{"Fraction", R"({"port": 8080.5})", 47821},
        PortCase{"Boolean", R"({"port": true})", 47821}, PortCase{"Null", R"({"port": null})", 47821},
        PortCase{"BeyondInteger", R"({"port": 18446744073709551615})", 47821},
        PortCase{"HugeFloat", R"({"port": 1e300})", 47821},
        PortCase{"NoPort", R"({"host": "localhost"})", 47821}, PortCase{"NotAnObject", "[8080]", 47821},
        PortCase{"NotJson", "port = 8080", 47821}, PortCase{"TruncatedJson", R"({"port": 8080)", 47821},
        PortCase{"BinaryGarbage", QByteArray::fromHex("00ff10ee7fc3283a"), 47821},
        PortCase{"NumberBeyondADoubleElsewhere", R"({"port": 8080, "load": 1e400})", 47821},
        // The object and 255 arrays are as deep as a readable file may go.
        PortCase{"NestedToTheLimit",
                 "{\"port\": 8080, \"x\": " + QByteArray(255, '[') + QByteArray(255, ']') + "}", 8080},
        PortCase{"NestedTooDeeply",
                 "{\"port\": 8080, \"x\": " + QByteArray(256, '[') + QByteArray(256, ']') + "}", 47821}),
    [](const auto& info) { return std::string(info.param.name); });
} // namespace
} // namespace kelvane
