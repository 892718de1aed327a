/*
 * Checks the fixed values each platform supplies: tool paths, the installer source, how the VPN
 * client is set up, per-user base folders and the sentences shown to users. macOS values are
 * compared with exact constants. Linux values are computed from arguments (home, the XDG
 * variables, the executable's folder), so the tests pass temporary folders instead of reading the
 * real environment. The wording test reaches each PlatformWords sentence through a pointer to
 * member, so one parameterized test covers every listed sentence on both platforms.
 */
#include "platform/platform_values.h"
#include "support/temp_home.h"

#include <QDir>
#include <gtest/gtest.h>

namespace kelvane {
namespace {

// The macOS paths are fixed absolute paths; tailscaleCandidates is compared as a whole list, so
// its order is part of the expectation.
TEST(MacosValues, AreTheProductsOwnPaths) {
    const SystemPaths paths = macosSystemPaths();
    EXPECT_EQ(paths.launchctl, QStringLiteral("/bin/launchctl"));
    EXPECT_EQ(paths.pkgutil, QStringLiteral("/usr/sbin/pkgutil"));
    EXPECT_EQ(paths.tailscaleCandidates,
              (QStringList{QStringLiteral("/Applications/Tailscale.app/Contents/MacOS/Tailscale"),
                           QStringLiteral("/usr/local/bin/tailscale"),
                           QStringLiteral("/opt/homebrew/bin/tailscale")}));
    EXPECT_EQ(paths.tailscaleApplication, QStringLiteral("/Applications/Tailscale.app"));
    EXPECT_EQ(productInstallerSource().teamIdentifier, QStringLiteral("W5364U7YZB"));
    // Apple Root CA and Apple Root CA - G2, which the Linux pkgutil trusts by default too.
    EXPECT_EQ(
        productInstallerSource().trustedRootFingerprints,
        (QStringList{QStringLiteral("b0b1730ecbc7ff4505142c49f1295e6eda6bcaed7e2c68c5be91b5a11001f024"),
                     QStringLiteral("c2b9b042dd57830e7d117dac55ac8ae19407d38e41d88f3215bc3a890444a050")}));
    // macOS sets the client up from an installer package, while Linux, in the next test, uses
    // distribution packages.
    EXPECT_EQ(macosTailscaleSetup().method, TailscaleSetupMethod::installerPackage);
}

// Linux sends the user to a download page; for consolePage only the https scheme is checked, not
// the exact address.
TEST(LinuxValues, TailscaleComesFromTheDistributionByWayOfItsDownloadPage) {
    const TailscaleSetup setup = linuxTailscaleSetup();
    EXPECT_EQ(setup.method, TailscaleSetupMethod::distributionPackages);
    EXPECT_EQ(setup.downloadPage, QStringLiteral("https://tailscale.com/download/linux"));
    EXPECT_TRUE(setup.consolePage.startsWith(QStringLiteral("https://")));
}

// Builds a fake bundle with MacOS and Resources folders in a temporary home, because resources is
// found only when a Resources folder sits beside the executable's folder.
TEST(MacosValues, BasesAreTheLibraryFoldersAndTheBundlesResources) {
    testing::TempHome home;
    const QString bundle = home.path() + QStringLiteral("/Kelvane.app/Contents");
    QDir().mkpath(bundle + QStringLiteral("/MacOS"));
    QDir().mkpath(bundle + QStringLiteral("/Resources"));

    // The home passed in ends with a slash and comes back without it; every other base is joined
    // beneath it.
    const UserBases bases = macosUserBases(QStringLiteral("/Users/zez/"), bundle + QStringLiteral("/MacOS"));
    EXPECT_EQ(bases.home, QStringLiteral("/Users/zez"));
    EXPECT_EQ(bases.applicationSupport, QStringLiteral("/Users/zez/Library/Application Support"));
    EXPECT_EQ(bases.library, QStringLiteral("/Users/zez/Library"));
    EXPECT_EQ(bases.caches, QStringLiteral("/Users/zez/Library/Caches"));
    EXPECT_EQ(bases.resources, bundle + QStringLiteral("/Resources"));

    // Here the executable's folder is the temporary home itself, which has no Resources folder
    // beside it, so resources is empty.
    EXPECT_EQ(macosUserBases(QStringLiteral("/Users/zez"), home.path()).resources, std::nullopt);
}

// Input XDG values and the folders expected from them; an empty QString stands for an unset
// variable.
struct LinuxBasesCase {
    const char* name;
    QString xdgDataHome;
    QString xdgCacheHome;
    QString expectedData;
    QString expectedCaches;
};

class LinuxBases : public ::testing::TestWithParam<LinuxBasesCase> {};

// On Linux, applicationSupport and library are the same data folder. resources stays empty because
// nothing exists beside /nonexistent/bin.
TEST_P(LinuxBases, FollowTheXdgFoldersWhenTheyAreAbsolute) {
    const UserBases bases = linuxUserBases(QStringLiteral("/home/zez"), GetParam().xdgDataHome,
                                           GetParam().xdgCacheHome, QStringLiteral("/nonexistent/bin"));
    EXPECT_EQ(bases.applicationSupport, GetParam().expectedData);
    EXPECT_EQ(bases.library, GetParam().expectedData);
    EXPECT_EQ(bases.caches, GetParam().expectedCaches);
    EXPECT_EQ(bases.resources, std::nullopt);
}

// Unset values fall back to ~/.local/share and ~/.cache. Absolute ones are used with the trailing
// slash removed ("/data/" becomes "/data"). Relative ones such as "data" are ignored entirely and
// fall back as well, instead of being joined to the home.
INSTANTIATE_TEST_SUITE_P(
    Environments, LinuxBases,
    ::testing::Values(LinuxBasesCase{"Unset", {}, {}, "/home/zez/.local/share", "/home/zez/.cache"},
                      LinuxBasesCase{"Absolute", "/data/", "/var/cache/zez", "/data", "/var/cache/zez"},
                      LinuxBasesCase{"RelativeIsIgnored", "data", "cache", "/home/zez/.local/share",
                                     "/home/zez/.cache"}),
    [](const auto& info) { return std::string(info.param.name); });

// A launchctl beside the executable wins, as in a build folder. Otherwise the path is
// libexec/kelvane/launchctl beside the executable's bin folder, and it is returned even though no
// such file exists. tailscaleCandidates does not depend on the executable's folder.
TEST(LinuxValues, StandInsBesideTheExecutableOrInLibexec) {
    testing::TempHome home;
    const QString built = home.writeScript(QStringLiteral("build/launchctl"), "exit 0\n");
    EXPECT_EQ(linuxSystemPaths(home.path() + QStringLiteral("/build")).launchctl, built);
    EXPECT_EQ(linuxSystemPaths(home.path() + QStringLiteral("/prefix/bin")).launchctl,
              home.path() + QStringLiteral("/prefix/libexec/kelvane/launchctl"));
    EXPECT_EQ(
        linuxSystemPaths(home.path()).tailscaleCandidates,
        (QStringList{QStringLiteral("/usr/bin/tailscale"), QStringLiteral("/usr/local/bin/tailscale")}));
}

// Every sentence that names the computer or says how things are done there, by its member.
struct WordsCase {
    const char* name;
    // Pointer to one const char* member of PlatformWords, so the same case can read that sentence
    // from macosWords(), linuxWords() and a default-constructed PlatformWords.
    const char* PlatformWords::*member;
    const char* macos;   // the product's own text
    const char* onLinux; // "this computer" and the Linux way
};

class PlatformWording : public ::testing::TestWithParam<WordsCase> {};

// Three checks per sentence: the macOS text both from macosWords() and from PlatformWords's
// default values, the exact Linux text, and the absence of macOS-only words from the Linux text.
TEST_P(PlatformWording, MacosKeepsTheProductsTextAndLinuxNamesItsOwnWay) {
    const WordsCase& expected = GetParam();
    EXPECT_STREQ(macosWords().*expected.member, expected.macos);
    EXPECT_STREQ(PlatformWords{}.*expected.member, expected.macos)
        << "a platform built by a test speaks macOS";
    const QString linuxText = QString::fromUtf8(linuxWords().*expected.member);
    EXPECT_EQ(linuxText, QString::fromUtf8(expected.onLinux));
    // contains() is case-sensitive, so "Mac" would not catch "macOS" and both are listed; "repo "
    // with its space is a separate entry from "repository".
    for (const char* macWord : {"Mac", "macOS", "repository", "repo ", "Application Support"}) {
        EXPECT_FALSE(linuxText.contains(QLatin1String(macWord))) << linuxText.toStdString();
    }
}

// VersionLine keeps the %1 placeholder on both platforms for the version to be filled in later;
// curly quotes, backticks and the middle dot are compared byte for byte as UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Sentences, PlatformWording,
    ::testing::Values(
        WordsCase{"ProductTitle", &PlatformWords::productTitle, "Kelvane for Mac", "Kelvane"},
        WordsCase{"VersionLine", &PlatformWords::versionLine, "Version %1 · Settings stay on this Mac",
                  "Version %1 · Settings stay on this computer"},
        WordsCase{"WelcomeDetail", &PlatformWords::welcomeDetail,
                  "Kelvane serves media directly from this Mac to devices on your Tailscale network.",
                  "Kelvane serves media directly from this computer to devices on your Tailscale network."},
        WordsCase{"InstallOnce", &PlatformWords::installOnce, "Install the companion once on this Mac.",
                  "Install the companion once on this computer."},
        WordsCase{"MoveFromRepository", &PlatformWords::moveFromRepository,
                  "Move this Mac from the repo to the companion.",
                  "Move this computer from the older agent to the companion."},
        WordsCase{"InstallPreserves", &PlatformWords::installPreserves,
                  "Install & Start preserves existing folder choices and Keep state, then makes the code "
                  "repository unnecessary.",
                  "Install & Start preserves existing folder choices and Keep state, then replaces the older "
                  "agent."},
        WordsCase{"PrivateDataStays", &PlatformWords::privateDataStays,
                  "Restart the background companion when you are ready. Private settings and completed Keep "
                  "history stay in Application Support.",
                  "Restart the background companion when you are ready. Private settings and completed Keep "
                  "history stay on this computer."},
        WordsCase{"KeepStateRemains", &PlatformWords::keepStateRemains,
                  "Keep state and partial copies remain in Application Support.",
                  "Keep state and partial copies remain on this computer."},
        WordsCase{"ReadyForGallery", &PlatformWords::readyForGallery, "This Mac is ready for your gallery.",
                  "This computer is ready for your gallery."},
        WordsCase{"TailscaleMissing", &PlatformWords::tailscaleMissing,
                  "Kelvane can download Tailscale's signed Mac installer for you.",
                  "Install Tailscale from its download page for Linux, then run “sudo tailscale up”."},
        WordsCase{"TailscaleNotConnected", &PlatformWords::tailscaleNotConnected,
                  "Tailscale is installed but not connected. Open it to finish the macOS VPN setup.",
                  "Tailscale is installed but not connected. Run “sudo tailscale up” to connect."},
        WordsCase{
            "FinishTailscaleInstall", &PlatformWords::finishTailscaleInstall,
            "Approve the macOS VPN or system extension when asked, sign in, then return here and choose "
            "Refresh Status.",
            "When Tailscale is installed, run “sudo tailscale up”, sign in, then return here and choose "
            "Refresh Status."},
        WordsCase{"FinishTailscaleInstallInTerminal", &PlatformWords::finishTailscaleInstallInTerminal,
                  "Approve the macOS VPN or system extension when asked, sign in, then run `kelvane-cli "
                  "status`.",
                  "When Tailscale is installed, run “sudo tailscale up”, sign in, then run `kelvane-cli "
                  "status`."},
        WordsCase{"RuntimeMissing", &PlatformWords::runtimeMissing,
                  "The companion runtime is missing. Reinstall Kelvane for Mac.",
                  "The companion runtime is missing. Reinstall Kelvane."},
        WordsCase{"AgentRuntimeIncomplete", &PlatformWords::agentRuntimeIncomplete,
                  "The bundled agent runtime is incomplete. Reinstall Kelvane for Mac.",
                  "The bundled agent runtime is incomplete. Reinstall Kelvane."}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace kelvane
