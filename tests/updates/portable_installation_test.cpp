/*
 * Tests how the updater finds, fills and tidies a portable installation: a root holding
 * versions/<version> folders and a current link that names one of them. Each test builds a real
 * layout on disk and drives PortableInstallation and unpackVersion against it. Many tests then
 * compare everything() snapshots taken before and after, which shows that a failed step left no
 * trace. Several cases plant links pointing outside the root and check that the code removes such
 * links rather than writing through them.
 */
#include "installation_root.h"
#include "support/files.h"
#include "tar_builder.h"
#include "update-installer/version_unpacking.h"
#include "updates/portable_installation.h"
#include "updates/update_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <ctime>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvane {
namespace {

TEST(PortableInstallation, IsFoundFromTheRunningProgram) {
    const testing::InstallationRoot installation;
    // program() goes through the current link, so this is the path the application would be
    // started from.
    const auto found = PortableInstallation::containing(installation.program());
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->root(), installation.root());
    EXPECT_EQ(found->currentProgram(QStringLiteral("kelvane")), installation.program());
    // The version folder's own path leads to the same installation.
    EXPECT_EQ(
        PortableInstallation::containing(installation.root() + QStringLiteral("/versions/1.0.0/bin/kelvane"))
            ->root(),
        installation.root());
}

// One layout that must not count as portable: where the program sits, and whether a current link
// is made at the folder's top.
struct ElsewhereCase {
    const char* name;
    const char* program; // relative to a temporary folder
    // The link always targets versions/1.0.0, so it dangles in layouts without that folder, such
    // as usr/bin/kelvane.
    bool linkCurrent;
};

class NotPortable : public ::testing::TestWithParam<ElsewhereCase> {};

TEST_P(NotPortable, IsNotAnInstallationThatUpdatesItself) {
    QTemporaryDir folder;
    const QString program = folder.path() + QLatin1Char('/') + QString::fromUtf8(GetParam().program);
    testing::writeFile(QDir().mkpath(QFileInfo(program).path()) ? program : QString(), "#!/bin/sh\n");
    if (GetParam().linkCurrent) {
        QFile::link(QStringLiteral("versions/1.0.0"), folder.path() + QStringLiteral("/current"));
    }
    EXPECT_FALSE(PortableInstallation::containing(program).has_value());
}

// Each case breaks one part of the expected shape: the program is outside versions/<v>/bin, or the
// current link is absent. The lambda names each generated test after the case's name field.
INSTANTIATE_TEST_SUITE_P(
    Layouts, NotPortable,
    ::testing::Values(ElsewhereCase{"PackageManagerPrefix", "usr/bin/kelvane", true},
                      ElsewhereCase{"BuildFolder", "build/kelvane", true},
                      ElsewhereCase{"NoCurrentLink", "versions/1.0.0/bin/kelvane", false},
                      ElsewhereCase{"NotUnderVersions", "releases/1.0.0/bin/kelvane", true},
                      ElsewhereCase{"NotInBin", "versions/1.0.0/libexec/kelvane", true},
                      ElsewhereCase{"Missing", "versions/9.9.9/bin/absent", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The path lies outside any temporary folder, so this check does not depend on a test layout.
TEST(PortableInstallation, SystemFoldersAreNotOurs) {
    EXPECT_FALSE(PortableInstallation::containing(QStringLiteral("/usr/bin/env")).has_value());
}

TEST(PortableInstallation, UnpacksANewVersionBesideTheCurrentOneAndSwitchesInOneStep) {
    const testing::InstallationRoot installation;
    const PortableInstallation portable(installation.root());
    testing::writeFile(installation.root() + QStringLiteral("/update.tar.xz"),
                       testing::makeTar(testing::installationEntries("2.1.0"), testing::TarCompression::xz));

    // unpackVersion only stages the new folder. The check below shows that current still names
    // 1.0.0 until switchCurrentTo runs.
    const QString folder = unpackVersion(
        portable, VersionArchive{.version = QStringLiteral("2.1.0"),
                                 .archivePath = installation.root() + QStringLiteral("/update.tar.xz"),
                                 .programName = QStringLiteral("kelvane"),
                                 .runningVersion = QStringLiteral("1.0.0")});
    EXPECT_EQ(folder, installation.root() + QStringLiteral("/versions/2.1.0"));
    EXPECT_EQ(installation.currentTarget(), QStringLiteral("versions/1.0.0"));
    // On a folder, ExeOther is search permission for other users.
    EXPECT_TRUE(QFileInfo(folder).permissions().testFlag(QFile::ExeOther));

    // switchCurrentTo takes the path unpackVersion returned. Afterwards the program path, which
    // runs through current, reads the 2.1.0 script.
    portable.switchCurrentTo(folder);
    EXPECT_EQ(installation.currentTarget(), QStringLiteral("versions/2.1.0"));
    EXPECT_EQ(testing::readFile(installation.program()), "#!/bin/sh\necho 2.1.0\n");
    // No link is left at a temporary name and the old version stays for going back by hand.
    QStringList top =
        QDir(installation.root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    top.sort();
    // Hidden is included so that a leftover dot-named link at the root would make this comparison
    // fail.
    EXPECT_EQ(top, (QStringList{QStringLiteral("current"), QStringLiteral("update.tar.xz"),
                                QStringLiteral("versions")}));
    EXPECT_EQ(QDir(installation.root() + QStringLiteral("/versions"))
                  .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              (QStringList{QStringLiteral("1.0.0"), QStringLiteral("2.1.0")}));
}

TEST(PortableInstallation, ArchiveWithoutTheApplicationLeavesNothingBehind) {
    const testing::InstallationRoot installation;
    const PortableInstallation portable(installation.root());
    // The archive is written to a separate temporary folder, so it appears in neither snapshot.
    const QStringList before = installation.everything();
    QTemporaryDir folder;
    testing::writeFile(folder.path() + QStringLiteral("/update.tar.gz"),
                       testing::makeTar({{.path = "share/readme", .contents = "no program here"}}));
    try {
        unpackVersion(portable,
                      VersionArchive{.version = QStringLiteral("2.1.0"),
                                     .archivePath = folder.path() + QStringLiteral("/update.tar.gz"),
                                     .programName = QStringLiteral("kelvane"),
                                     .runningVersion = QStringLiteral("1.0.0")});
        // Reaching this line means no UpdateError was thrown.
        FAIL() << "an archive without the application was installed";
    } catch (const UpdateError& error) {
        EXPECT_EQ(error.userFacingDescription(),
                  QStringLiteral("The update archive does not hold the Kelvane application."));
    }
    // Equal snapshots show that no staging or partial version folder survived the failure.
    EXPECT_EQ(installation.everything(), before);
}

// The root does not exist. These calls only compute a folder name or refuse one.
TEST(PortableInstallation, VersionsThatCannotNameAFolderAreRefused) {
    const PortableInstallation portable(QStringLiteral("/nonexistent/root"));
    // Each refused string either climbs out of versions, contains a separator or a space, starts
    // with a dot or a dash, or is empty.
    for (const char* version : {"../../etc", "2.1/evil", ".hidden", "", "2.1.0 beta", "-rf"}) {
        EXPECT_THROW(portable.folderFor(QString::fromUtf8(version)), UpdateError) << version;
    }
    // Dots, dashes, plus signs and letters are accepted, and the result is root/versions/<version>
    // unchanged.
    EXPECT_EQ(portable.folderFor(QStringLiteral("2.1.0-rc.1+build7")),
              QStringLiteral("/nonexistent/root/versions/2.1.0-rc.1+build7"));
}

TEST(PortableInstallation, TheRunningVersionIsNotUnpackedOverItself) {
    const testing::InstallationRoot installation;
    const PortableInstallation portable(installation.root());
    testing::writeFile(installation.root() + QStringLiteral("/same.tar.gz"),
                       testing::makeTar(testing::installationEntries("1.0.0")));
    // The running version is given as 0.9.0, so 1.0.0 counts as newer. The throw must then come
    // from 1.0.0 already being installed, and the check below shows its program was not
    // overwritten.
    EXPECT_THROW(unpackVersion(portable, VersionArchive{.version = QStringLiteral("1.0.0"),
                                                        .archivePath = installation.root() +
                                                                       QStringLiteral("/same.tar.gz"),
                                                        .programName = QStringLiteral("kelvane"),
                                                        .runningVersion = QStringLiteral("0.9.0")}),
                 UpdateError);
    EXPECT_EQ(testing::readFile(installation.program()), "#!/bin/sh\necho 1.0.0\n");
}

TEST(PortableInstallation, ALinkWhereTheNewVersionGoesIsRemovedNotFollowed) {
    const testing::InstallationRoot installation;
    const PortableInstallation portable(installation.root());
    QTemporaryDir victim;
    testing::writeFile(victim.path() + QStringLiteral("/precious"), "keep me");
    // The name the new version needs is already taken by a link to a folder outside the
    // installation.
    ASSERT_TRUE(QFile::link(victim.path(), installation.root() + QStringLiteral("/versions/2.1.0")));
    testing::writeFile(installation.root() + QStringLiteral("/update.tar.gz"),
                       testing::makeTar(testing::installationEntries("2.1.0")));

    const QString folder = unpackVersion(
        portable, VersionArchive{.version = QStringLiteral("2.1.0"),
                                 .archivePath = installation.root() + QStringLiteral("/update.tar.gz"),
                                 .programName = QStringLiteral("kelvane"),
                                 .runningVersion = QStringLiteral("1.0.0")});

    // Had the unpack followed the link, files would have landed in the victim folder. It must
    // still hold only its original file.
    EXPECT_EQ(testing::readFile(victim.path() + QStringLiteral("/precious")), "keep me");
    EXPECT_EQ(QDir(victim.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("precious")});
    // The returned folder is a real directory that replaced the link.
    EXPECT_FALSE(QFileInfo(folder).isSymLink());
    EXPECT_EQ(testing::readFile(folder + QStringLiteral("/bin/kelvane")), "#!/bin/sh\necho 2.1.0\n");
}

// offered is the version the feed claims and running is the version in use. versionFile holds the
// archive's share/kelvane/version contents, and message is the expected user-facing text.
struct SignedVersionCase {
    const char* name;
    const char* offered;
    const char* running;
    QByteArray versionFile; // empty: the archive has none
    const char* message;
};

class SignedVersion : public ::testing::TestWithParam<SignedVersionCase> {};

TEST_P(SignedVersion, OtherThanTheOfferedNewerOneIsRefusedAndLeavesNothing) {
    const testing::InstallationRoot installation;
    const PortableInstallation portable(installation.root());
    std::vector<testing::TarEntry> entries = testing::installationEntries("2.1.0");
    // Dropping the last standard entry and adding the case's own version file lets each case alone
    // decide what the archive says about its version.
    entries.pop_back();
    if (!GetParam().versionFile.isEmpty()) {
        entries.push_back({.path = "share/kelvane/version", .contents = GetParam().versionFile});
    }
    QTemporaryDir download;
    testing::writeFile(download.path() + QStringLiteral("/update.tar.gz"), testing::makeTar(entries));
    // The snapshot is taken after the download folder exists, but that folder is outside the root,
    // so it never shows in it.
    const QStringList before = installation.everything();
    try {
        unpackVersion(portable,
                      VersionArchive{.version = QString::fromUtf8(GetParam().offered),
                                     .archivePath = download.path() + QStringLiteral("/update.tar.gz"),
                                     .programName = QStringLiteral("kelvane"),
                                     .runningVersion = QString::fromUtf8(GetParam().running)});
        FAIL() << "the update was unpacked";
    } catch (const UpdateError& error) {
        EXPECT_EQ(error.userFacingDescription(), QString::fromUtf8(GetParam().message));
    }
    EXPECT_EQ(installation.everything(), before);
}

// Relabelled offers 9.0.0 for an archive that says 0.9.0. The last two cases are refused even
// though the archive matches its offer, because it is equal to or older than the running version.
INSTANTIATE_TEST_SUITE_P(
    Archives, SignedVersion,
    ::testing::Values(
        SignedVersionCase{"Relabelled", "9.0.0", "1.0.0", "0.9.0\n",
                          "The update archive holds Kelvane 0.9.0, not 9.0.0, so it was not installed."},
        SignedVersionCase{"Missing", "2.1.0", "1.0.0", "",
                          "The update archive does not say which version it holds, so it was not installed."},
        SignedVersionCase{"SameAsTheRunningOne", "2.1.0", "2.1.0", "2.1.0\n",
                          "Kelvane 2.1.0 is not newer than the running 2.1.0, so it was not installed."},
        SignedVersionCase{"OlderThanTheRunningOne", "0.8.0", "1.0.0", "0.8.0\n",
                          "Kelvane 0.8.0 is not newer than the running 1.0.0, so it was not installed."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PortableInstallation, SwitchingKeepsOnlyTheNewAndThePreviousVersion) {
    const testing::InstallationRoot installation;
    const PortableInstallation portable(installation.root());
    // An older 0.9.0 folder and a dot-named in-flight download are planted beside 1.0.0 before
    // unpacking 2.1.0.
    QDir(installation.root()).mkpath(QStringLiteral("versions/0.9.0/bin"));
    testing::writeFile(installation.root() + QStringLiteral("/versions/.download-x"), "in flight");
    testing::writeFile(installation.root() + QStringLiteral("/update.tar.gz"),
                       testing::makeTar(testing::installationEntries("2.1.0")));
    const QString folder = unpackVersion(
        portable, VersionArchive{.version = QStringLiteral("2.1.0"),
                                 .archivePath = installation.root() + QStringLiteral("/update.tar.gz"),
                                 .programName = QStringLiteral("kelvane"),
                                 .runningVersion = QStringLiteral("1.0.0")});

    portable.switchCurrentTo(folder);

    // After the switch, 0.9.0 is gone. What remains is the new version, the one current named
    // before the switch, and the hidden download.
    EXPECT_EQ(QDir(installation.root() + QStringLiteral("/versions"))
                  .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              (QStringList{QStringLiteral(".download-x"), QStringLiteral("1.0.0"), QStringLiteral("2.1.0")}));
}

// folder and file stand for half-finished work. The link kinds check that removal neither follows
// a link out of the installation nor follows one into the old version.
enum class LeftoverKind { folder, file, linkToVictim, linkToOldVersion };

struct LeftoverCase {
    const char* name;
    const char* path; // below the installation root
    LeftoverKind kind;
    // How far back the entry's times are set. In the cases below, 60 is used for stale entries and
    // 1 for entries still in use.
    int minutesOld;
    // Whether removeLeftovers is expected to delete the entry and everything below it.
    bool removed;
};

class Leftovers : public ::testing::TestWithParam<LeftoverCase> {
protected:
    // Sets access and modification times to minutesOld minutes ago; for example, 60 gives now
    // minus 3600 seconds. AT_SYMLINK_NOFOLLOW ages a link itself rather than its target, so the
    // victim folder's times are never changed.
    void setAge(const QString& path, int minutesOld) {
        const timespec when{.tv_sec = ::time(nullptr) - minutesOld * 60, .tv_nsec = 0};
        const timespec times[2] = {when, when};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
    }

    // Each test gets a fresh installation and an outside folder that the planted links can point
    // at.
    testing::InstallationRoot installation;
    QTemporaryDir victim;
};

TEST_P(Leftovers, OfInterruptedCyclesAreRemovedOnceStaleAndNeverFollowed) {
    const LeftoverCase& c = GetParam();
    const QString path = installation.root() + QLatin1Char('/') + QString::fromUtf8(c.path);
    testing::writeFile(victim.path() + QStringLiteral("/precious"), "keep me");
    switch (c.kind) {
    case LeftoverKind::folder:
        ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/bin")));
        testing::writeFile(path + QStringLiteral("/bin/kelvane"), "half");
        break;
    case LeftoverKind::file:
        testing::writeFile(path, "half a download");
        break;
    case LeftoverKind::linkToVictim:
        ASSERT_TRUE(QFile::link(victim.path(), path));
        break;
    case LeftoverKind::linkToOldVersion:
        // The target is relative like the real current link, so from the root it resolves to the
        // installation's 1.0.0.
        ASSERT_EQ(::symlink("versions/1.0.0", QFile::encodeName(path).constData()), 0);
        break;
    }
    // Ageing happens after creation, because writing or linking resets the times to now.
    setAge(path, c.minutesOld);
    // The expected listing starts from the real state with the leftover present. When the leftover
    // should go, it and everything beneath it are dropped.
    QStringList expected = installation.everything();
    if (c.removed) {
        const QString relative = QString::fromUtf8(c.path);
        expected.removeIf([&](const QString& entry) {
            // Matching on the path plus a slash avoids dropping a sibling that only shares the
            // prefix, such as versions/.unpacking-a1B2c3x.
            return entry == relative || entry.startsWith(relative + QLatin1Char('/'));
        });
    }

    PortableInstallation(installation.root()).removeLeftovers();

    EXPECT_EQ(installation.everything(), expected);
    // The victim check catches a removal that followed a link outward. The program check catches
    // one that followed a temporary link into 1.0.0.
    EXPECT_EQ(testing::readFile(victim.path() + QStringLiteral("/precious")), "keep me");
    EXPECT_EQ(testing::readFile(installation.program()), "#!/bin/sh\necho 1.0.0\n");
}

// Staging folders and downloads are removed only when stale, and the same holds for a temporary
// current link at the root. A staging name that is a link is removed as a link, and other hidden
// names such as .notes stay even when old.
INSTANTIATE_TEST_SUITE_P(
    Installation, Leftovers,
    ::testing::Values(
        LeftoverCase{"StaleStagingFolder", "versions/.unpacking-a1B2c3", LeftoverKind::folder, 60, true},
        LeftoverCase{"StagingFolderStillInUse", "versions/.unpacking-d4E5f6", LeftoverKind::folder, 1, false},
        LeftoverCase{"StaleDownload", "versions/.download-g7H8i9", LeftoverKind::file, 60, true},
        LeftoverCase{"StaleCurrentLinkAtATemporaryName", ".current-0a1b2c3d", LeftoverKind::linkToOldVersion,
                     60, true},
        LeftoverCase{"StagingNameThatIsALink", "versions/.unpacking-j0K1l2", LeftoverKind::linkToVictim, 60,
                     true},
        LeftoverCase{"SomethingElseHidden", "versions/.notes", LeftoverKind::file, 60, false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace kelvane
