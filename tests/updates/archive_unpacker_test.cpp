#include "support/files.h"
#include "tar_builder.h"
#include "updates/archive_unpacker.h"
#include "updates/update_error.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace kelvane {
namespace {

using testing::TarCompression;
using testing::TarEntry;
using Kind = TarEntry::Kind;

// An outer folder holding the folder to unpack into and, beside it, a victim folder that hostile entries
// aim at.
class Unpacking : public ::testing::Test {
protected:
    Unpacking() {
        QDir(outer.path()).mkpath(QStringLiteral("new"));
        QDir(outer.path()).mkpath(QStringLiteral("victim"));
        testing::writeFile(outer.path() + QStringLiteral("/victim/precious"), "keep me");
    }

    QString destination() const { return outer.path() + QStringLiteral("/new"); }

    // Every path below the outer folder, relative to it.
    QStringList everything() const {
        QStringList paths;
        QDirIterator entries(outer.path(),
                             QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                             QDirIterator::Subdirectories);
        while (entries.hasNext()) {
            paths.append(QDir(outer.path()).relativeFilePath(entries.next()));
        }
        paths.sort();
        return paths;
    }

    QStringList outside() const {
        QStringList paths = everything();
        paths.removeIf([](const QString& path) { return path.startsWith(QStringLiteral("new/")); });
        return paths;
    }

    QTemporaryDir outer;
};

struct GoodCase {
    const char* name;
    TarCompression compression;
};

class GoodArchive : public Unpacking, public ::testing::WithParamInterface<GoodCase> {};

TEST_P(GoodArchive, UnpacksFilesFoldersAndInnerLinks) {
    std::vector<TarEntry> entries = testing::installationEntries("2.1.0");
    entries.push_back({.path = "./share/kelvane/resources/agent/", .kind = Kind::folder, .mode = 0755});
    entries.push_back({.path = "bin/kelvane-latest", .kind = Kind::symlink, .linkTarget = "kelvane"});
    entries.push_back(
        {.path = "share/doc/notes", .kind = Kind::symlink, .linkTarget = "../kelvane/resources"});
    entries.push_back({.path = "bin/same-kelvane", .kind = Kind::hardlink, .linkTarget = "bin/kelvane"});
    entries.push_back({.path = "bin/setuid", .contents = "#!/bin/sh\n", .mode = 04755});
    testing::writeFile(outer.path() + QStringLiteral("/archive"),
                       testing::makeTar(entries, GetParam().compression));

    unpackArchive(outer.path() + QStringLiteral("/archive"), destination());

    EXPECT_EQ(testing::readFile(destination() + QStringLiteral("/bin/kelvane")), "#!/bin/sh\necho 2.1.0\n");
    EXPECT_TRUE(QFileInfo(destination() + QStringLiteral("/bin/kelvane")).isExecutable());
    EXPECT_TRUE(QFileInfo(destination() + QStringLiteral("/share/kelvane/resources/runtime/bin/node"))
                    .isExecutable());
    EXPECT_EQ(QFileInfo(destination() + QStringLiteral("/bin/kelvane-latest")).symLinkTarget(),
              destination() + QStringLiteral("/bin/kelvane"));
    EXPECT_TRUE(QFileInfo(destination() + QStringLiteral("/share/doc/notes/agent/server.mjs")).isFile());
    EXPECT_EQ(testing::readFile(destination() + QStringLiteral("/bin/same-kelvane")),
              "#!/bin/sh\necho 2.1.0\n");
    const QFile::Permissions setuid = QFileInfo(destination() + QStringLiteral("/bin/setuid")).permissions();
    EXPECT_TRUE(setuid & QFile::ExeOwner);
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(destination() + QStringLiteral("/bin/setuid")).constData(), &status),
              0);
    EXPECT_EQ(status.st_mode & 07000, 0u);
    EXPECT_EQ(outside(), (QStringList{QStringLiteral("archive"), QStringLiteral("new"),
                                      QStringLiteral("victim"), QStringLiteral("victim/precious")}));
}

INSTANTIATE_TEST_SUITE_P(Compressions, GoodArchive,
                         ::testing::Values(GoodCase{"Gzip", TarCompression::gzip},
                                           GoodCase{"Xz", TarCompression::xz},
                                           GoodCase{"Plain", TarCompression::none}),
                         [](const auto& info) { return std::string(info.param.name); });

struct HostileCase {
    const char* name;
    std::vector<TarEntry> entries;
    const char* messagePart;
};

class HostileArchive : public Unpacking, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileArchive, IsRefusedAndNothingLandsOutside) {
    const QStringList before = outside();
    std::vector<TarEntry> entries = {{.path = "bin/kelvane", .contents = "#!/bin/sh\n", .mode = 0755}};
    entries.insert(entries.end(), GetParam().entries.begin(), GetParam().entries.end());
    try {
        unpackArchiveData(testing::makeTar(entries), destination());
        FAIL() << "the archive was unpacked";
    } catch (const UpdateError& error) {
        EXPECT_TRUE(error.userFacingDescription().contains(QString::fromUtf8(GetParam().messagePart)))
            << error.what();
    }
    EXPECT_EQ(outside(), before);
    EXPECT_EQ(testing::readFile(outer.path() + QStringLiteral("/victim/precious")), "keep me");
}

const char* const outsideEntry = "holds an entry outside its folder";
const char* const outsideLink = "holds a link that points outside its folder";

INSTANTIATE_TEST_SUITE_P(
    Entries, HostileArchive,
    ::testing::Values(
        HostileCase{"ClimbsOut", {{.path = "../victim/x", .contents = "bad"}}, outsideEntry},
        HostileCase{"ClimbsOutFromBelow", {{.path = "bin/../../victim/x", .contents = "bad"}}, outsideEntry},
        HostileCase{
            "AbsolutePath", {{.path = "/tmp/kelvane-unpack-test-absolute", .contents = "bad"}}, outsideEntry},
        HostileCase{"LinkOutThenFileThroughIt",
                    {{.path = "escape", .kind = Kind::symlink, .linkTarget = "../victim"},
                     {.path = "escape/precious", .contents = "overwritten"}},
                    outsideLink},
        HostileCase{"AbsoluteLinkThenFileThroughIt",
                    {{.path = "escape", .kind = Kind::symlink, .linkTarget = "/tmp"},
                     {.path = "escape/kelvane-unpack-test", .contents = "bad"}},
                    outsideLink},
        HostileCase{
            "InnerLinkThenFileThroughIt",
            {{.path = "lib", .kind = Kind::symlink, .linkTarget = "bin"}, {.path = "lib/x", .contents = "x"}},
            "could not be unpacked"},
        HostileCase{"LinkChainThatEndsOutside",
                    {{.path = "sub", .kind = Kind::folder, .mode = 0755},
                     {.path = "sub/up", .kind = Kind::symlink, .linkTarget = ".."},
                     {.path = "out", .kind = Kind::symlink, .linkTarget = "sub/up/.."}},
                    outsideLink},
        HostileCase{"HardLinkOut",
                    {{.path = "x", .kind = Kind::hardlink, .linkTarget = "../victim/precious"}},
                    outsideLink},
        HostileCase{"AbsoluteHardLink",
                    {{.path = "x", .kind = Kind::hardlink, .linkTarget = "/etc/passwd"}},
                    outsideLink},
        HostileCase{
            "CharacterDevice", {{.path = "dev", .kind = Kind::characterDevice}}, "special file (dev)"},
        HostileCase{"Fifo", {{.path = "pipe", .kind = Kind::fifo}}, "special file (pipe)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Unpacking, TruncatedArchiveIsDamaged) {
    const QByteArray whole = testing::makeTar(testing::installationEntries("2.1.0"), TarCompression::none);
    try {
        unpackArchiveData(whole.left(700), destination());
        FAIL() << "a truncated archive was unpacked";
    } catch (const UpdateError& error) {
        EXPECT_TRUE(
            error.userFacingDescription().startsWith(QStringLiteral("The update archive is damaged: ")))
            << error.what();
    }
}

TEST_F(Unpacking, SomethingElseIsDamaged) {
    EXPECT_THROW(unpackArchiveData("PK\x03\x04 not a tar archive at all", destination()), UpdateError);
    EXPECT_THROW(unpackArchive(outer.path() + QStringLiteral("/missing.tar.gz"), destination()), UpdateError);
}

} // namespace
} // namespace kelvane
