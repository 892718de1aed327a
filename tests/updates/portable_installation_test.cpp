#include "installation_root.h"
#include "support/files.h"
#include "tar_builder.h"
#include "updates/portable_installation.h"
#include "updates/update_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kelvane {
namespace {

TEST(PortableInstallation, IsFoundFromTheRunningProgram) {
    const testing::InstallationRoot installation;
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

struct ElsewhereCase {
    const char* name;
    const char* program; // relative to a temporary folder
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

INSTANTIATE_TEST_SUITE_P(
    Layouts, NotPortable,
    ::testing::Values(ElsewhereCase{"PackageManagerPrefix", "usr/bin/kelvane", true},
                      ElsewhereCase{"BuildFolder", "build/kelvane", true},
                      ElsewhereCase{"NoCurrentLink", "versions/1.0.0/bin/kelvane", false},
                      ElsewhereCase{"NotUnderVersions", "releases/1.0.0/bin/kelvane", true},
                      ElsewhereCase{"NotInBin", "versions/1.0.0/libexec/kelvane", true},
                      ElsewhereCase{"Missing", "versions/9.9.9/bin/absent", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PortableInstallation, SystemFoldersAreNotOurs) {
    EXPECT_FALSE(PortableInstallation::containing(QStringLiteral("/usr/bin/env")).has_value());
}

TEST(PortableInstallation, UnpacksANewVersionBesideTheCurrentOneAndSwitchesInOneStep) {
    const testing::InstallationRoot installation;
    const PortableInstallation portable(installation.root());
    testing::writeFile(installation.root() + QStringLiteral("/update.tar.xz"),
                       testing::makeTar(testing::installationEntries("2.1.0"), testing::TarCompression::xz));

    const QString folder = portable.unpackVersion(QStringLiteral("2.1.0"),
                                                  installation.root() + QStringLiteral("/update.tar.xz"),
                                                  QStringLiteral("kelvane"));
    EXPECT_EQ(folder, installation.root() + QStringLiteral("/versions/2.1.0"));
    EXPECT_EQ(installation.currentTarget(), QStringLiteral("versions/1.0.0"));
    EXPECT_TRUE(QFileInfo(folder).permissions().testFlag(QFile::ExeOther));

    portable.switchCurrentTo(folder);
    EXPECT_EQ(installation.currentTarget(), QStringLiteral("versions/2.1.0"));
    EXPECT_EQ(testing::readFile(installation.program()), "#!/bin/sh\necho 2.1.0\n");
    // No link is left at a temporary name and the old version stays for going back by hand.
    QStringList top =
        QDir(installation.root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    top.sort();
    EXPECT_EQ(top, (QStringList{QStringLiteral("current"), QStringLiteral("update.tar.xz"),
                                QStringLiteral("versions")}));
    EXPECT_EQ(QDir(installation.root() + QStringLiteral("/versions"))
                  .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              (QStringList{QStringLiteral("1.0.0"), QStringLiteral("2.1.0")}));
}

TEST(PortableInstallation, ArchiveWithoutTheApplicationLeavesNothingBehind) {
    const testing::InstallationRoot installation;
    const PortableInstallation portable(installation.root());
    const QStringList before = installation.everything();
    QTemporaryDir folder;
    testing::writeFile(folder.path() + QStringLiteral("/update.tar.gz"),
                       testing::makeTar({{.path = "share/readme", .contents = "no program here"}}));
    try {
        portable.unpackVersion(QStringLiteral("2.1.0"), folder.path() + QStringLiteral("/update.tar.gz"),
                               QStringLiteral("kelvane"));
        FAIL() << "an archive without the application was installed";
    } catch (const UpdateError& error) {
        EXPECT_EQ(error.userFacingDescription(),
                  QStringLiteral("The update archive does not hold the Kelvane application."));
    }
    EXPECT_EQ(installation.everything(), before);
}

TEST(PortableInstallation, VersionsThatCannotNameAFolderAreRefused) {
    const PortableInstallation portable(QStringLiteral("/nonexistent/root"));
    for (const char* version : {"../../etc", "2.1/evil", ".hidden", "", "2.1.0 beta", "-rf"}) {
        EXPECT_THROW(portable.folderFor(QString::fromUtf8(version)), UpdateError) << version;
    }
    EXPECT_EQ(portable.folderFor(QStringLiteral("2.1.0-rc.1+build7")),
              QStringLiteral("/nonexistent/root/versions/2.1.0-rc.1+build7"));
}

TEST(PortableInstallation, TheRunningVersionIsNotUnpackedOverItself) {
    const testing::InstallationRoot installation;
    const PortableInstallation portable(installation.root());
    testing::writeFile(installation.root() + QStringLiteral("/same.tar.gz"),
                       testing::makeTar(testing::installationEntries("1.0.0")));
    EXPECT_THROW(portable.unpackVersion(QStringLiteral("1.0.0"),
                                        installation.root() + QStringLiteral("/same.tar.gz"),
                                        QStringLiteral("kelvane")),
                 UpdateError);
    EXPECT_EQ(testing::readFile(installation.program()), "#!/bin/sh\necho 1.0.0\n");
}

} // namespace
} // namespace kelvane
