/*
 * Checks where CompanionLayout places each file and folder, given user bases derived from one home
 * and the uid 501. Each LocationCase maps the layout to one path, and the test compares that path
 * with an expected string. The last test drops the resources base and checks that every bundled
 * location becomes absent while the data folder stays where it was.
 */
#include "service/companion_layout.h"

#include <functional>
#include <gtest/gtest.h>

namespace kelvane {
namespace {

const QString home = QStringLiteral("/Users/zez");

// Defaults to a resources folder; passing std::nullopt models a layout with no bundled resources.
// The application-support base deliberately ends in a slash, and 501 reappears in serviceTarget as
// gui/501.
CompanionLayout macLikeLayout(
    std::optional<QString> resources = QStringLiteral("/Applications/Kelvane.app/Contents/Resources")) {
    return CompanionLayout(
        UserBases{.home = home,
                  .applicationSupport = home + QStringLiteral("/Library/Application Support/"),
                  .library = home + QStringLiteral("/Library"),
                  .caches = home + QStringLiteral("/Library/Caches"),
                  .resources = std::move(resources)},
        501);
}

struct LocationCase {
    const char* name;
    // Member function pointers and lambdas both fit here. The bundled locations return optionals,
    // so their lambdas dereference them, which holds only while resources are set.
    std::function<QString(const CompanionLayout&)> location;
    QString expected;
};

class CompanionLocations : public ::testing::TestWithParam<LocationCase> {};

TEST_P(CompanionLocations, AreFixedBelowTheirBase) {
    EXPECT_EQ(GetParam().location(macLikeLayout()), GetParam().expected);
}

// The slash at the end of the application-support base is not doubled: the data folder ends
// without one, and each file or folder below it adds exactly one. The launch agent and log paths
// come from the library base and the installers from the caches base. The node and open-gallery
// paths sit under the resources base.
INSTANTIATE_TEST_SUITE_P(
    Layout, CompanionLocations,
    ::testing::Values(
        LocationCase{"DataDirectoryHasNoTrailingSlash", &CompanionLayout::dataDirectory,
                     QStringLiteral("/Users/zez/Library/Application Support/Kelvane")},
        LocationCase{"Config", &CompanionLayout::configFile,
                     QStringLiteral("/Users/zez/Library/Application Support/Kelvane/gallery.config.json")},
        LocationCase{"Cache", &CompanionLayout::cacheDirectory,
                     QStringLiteral("/Users/zez/Library/Application Support/Kelvane/cache")},
        LocationCase{
            "RollbackRuntimeOutsideTheBundle",
            [](const CompanionLayout& layout) { return layout.rollbackRuntimeDirectory() + "/bin/node"; },
            QStringLiteral(
                "/Users/zez/Library/Application Support/Kelvane/Updates/last-agent/runtime/bin/node")},
        LocationCase{
            "RollbackVersion", &CompanionLayout::rollbackVersionFile,
            QStringLiteral("/Users/zez/Library/Application Support/Kelvane/Updates/last-agent/version.txt")},
        LocationCase{"LaunchAgent", &CompanionLayout::launchAgentFile,
                     QStringLiteral("/Users/zez/Library/LaunchAgents/com.fennmoor.kelvane-agent.plist")},
        LocationCase{"AgentErrorLog", &CompanionLayout::agentErrorLogFile,
                     QStringLiteral("/Users/zez/Library/Logs/Kelvane/agent.error.log")},
        LocationCase{"Installers", &CompanionLayout::installerDirectory,
                     QStringLiteral("/Users/zez/Library/Caches/Kelvane/Installers")},
        LocationCase{"ServiceTarget", &CompanionLayout::serviceTarget,
                     QStringLiteral("gui/501/com.fennmoor.kelvane-agent")},
        LocationCase{"BundledNode", [](const CompanionLayout& layout) { return *layout.bundledNodeFile(); },
                     QStringLiteral("/Applications/Kelvane.app/Contents/Resources/runtime/bin/node")},
        LocationCase{"BundledOpenGallery",
                     [](const CompanionLayout& layout) { return *layout.bundledOpenGalleryFile(); },
                     QStringLiteral("/Applications/Kelvane.app/Contents/Resources/agent/open-gallery.mjs")}),
    [](const auto& info) { return std::string(info.param.name); });

// Every location derived from resources is an empty optional, while paths built from the other
// bases are unaffected.
TEST(CompanionLayout, WithoutResourcesEveryResourceLocationIsAbsent) {
    const CompanionLayout layout = macLikeLayout(std::nullopt);
    EXPECT_FALSE(layout.bundledNodeFile());
    EXPECT_FALSE(layout.bundledAgentFile());
    EXPECT_FALSE(layout.bundledOpenGalleryFile());
    EXPECT_FALSE(layout.resourceRuntimeDirectory());
    EXPECT_FALSE(layout.resourceAgentDirectory());
    EXPECT_EQ(layout.dataDirectory(), QStringLiteral("/Users/zez/Library/Application Support/Kelvane"));
}

} // namespace
} // namespace kelvane
