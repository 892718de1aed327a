/*
 * Tests unpackArchive, which takes an archive file, and unpackArchiveData, which takes bytes. Good
 * archives in three compressions must unpack fully. Hostile archives that write or link outside
 * the destination must be refused, as must oversized declarations, damaged data and writes the
 * disk refuses. The Unpacking fixture makes outer/new the destination with outer/victim/precious
 * beside it, and outside() lets tests assert that nothing beside the destination appeared or
 * changed. Archives come from the tar_builder helpers. FullDisk imitates a full disk through the
 * file size limit, and SmallDisk mounts a real tmpfs when run as root.
 */
#include "support/files.h"
#include "tar_builder.h"
#include "update-installer/archive_unpacker.h"
#include "updates/update_error.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvane {
namespace {

using testing::TarCompression;
using testing::TarEntry;
using Kind = TarEntry::Kind;

// An outer folder holding the folder to unpack into and, beside it, a victim folder that hostile entries
// aim at.
class Unpacking : public ::testing::Test {
protected:
    // Both folders exist before each test, so every snapshot from outside() already includes
    // "new", "victim" and "victim/precious".
    Unpacking() {
        QDir(outer.path()).mkpath(QStringLiteral("new"));
        QDir(outer.path()).mkpath(QStringLiteral("victim"));
        testing::writeFile(outer.path() + QStringLiteral("/victim/precious"), "keep me");
    }

    QString destination() const { return outer.path() + QStringLiteral("/new"); }

    // Every path below the outer folder, relative to it.
    QStringList everything() const {
        QStringList paths;
        // Hidden and System are included so that dotfiles and, on Unix, FIFOs and device files
        // that a hostile entry created would also be listed.
        QDirIterator entries(outer.path(),
                             QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                             QDirIterator::Subdirectories);
        while (entries.hasNext()) {
            paths.append(QDir(outer.path()).relativeFilePath(entries.next()));
        }
        // Sorted so comparisons against literal lists do not depend on directory iteration order.
        paths.sort();
        return paths;
    }

    QStringList outside() const {
        QStringList paths = everything();
        // Only the contents of new/ are dropped; "new" itself stays in the list.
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
    // A leading "./" and a trailing "/" must be accepted as an ordinary folder entry.
    entries.push_back({.path = "./share/kelvane/resources/agent/", .kind = Kind::folder, .mode = 0755});
    entries.push_back({.path = "bin/kelvane-latest", .kind = Kind::symlink, .linkTarget = "kelvane"});
    // Relative to share/doc, "../kelvane/resources" is share/kelvane/resources, so the file check
    // below reads through this link to a folder inside the destination.
    entries.push_back(
        {.path = "share/doc/notes", .kind = Kind::symlink, .linkTarget = "../kelvane/resources"});
    // A hard link's target is given from the archive root, not from the link's own folder.
    entries.push_back({.path = "bin/same-kelvane", .kind = Kind::hardlink, .linkTarget = "bin/kelvane"});
    // Mode 04755 sets setuid; the checks below expect the execute bit kept and the setuid, setgid
    // and sticky bits (mask 07000) cleared.
    entries.push_back({.path = "bin/setuid", .contents = "#!/bin/sh\n", .mode = 04755});
    testing::writeFile(outer.path() + QStringLiteral("/archive"),
                       testing::makeTar(entries, GetParam().compression));

    unpackArchive(outer.path() + QStringLiteral("/archive"), destination());

    EXPECT_EQ(testing::readFile(destination() + QStringLiteral("/bin/kelvane")), "#!/bin/sh\necho 2.1.0\n");
    EXPECT_TRUE(QFileInfo(destination() + QStringLiteral("/bin/kelvane")).isExecutable());
    EXPECT_TRUE(QFileInfo(destination() + QStringLiteral("/share/kelvane/resources/runtime/bin/node"))
                    .isExecutable());
    // symLinkTarget returns the absolute resolved path, so the relative "kelvane" must land in
    // destination/bin.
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
    // The archive file itself is the only thing beside the destination; nothing else was created
    // outside "new".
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
    // Snapshot taken before unpacking; the hostile entries may leave partial output under new/,
    // but nothing outside it may differ.
    const QStringList before = outside();
    std::vector<TarEntry> entries = {{.path = "bin/kelvane", .contents = "#!/bin/sh\n", .mode = 0755}};
    // A legitimate file comes first, so every hostile entry is met after unpacking has already
    // begun.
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

// Phrases shared by several cases below; each must appear in the user-facing description.
const char* const outsideEntry = "holds an entry outside its folder";
const char* const outsideLink = "holds a link that points outside its folder";

// In InnerLinkThenFileThroughIt, lib points inside the destination, yet writing lib/x through it
// is still refused. LinkChainThatEndsOutside reads "sub/up/.." lexically as "sub", but sub/up
// resolves to the destination, so its parent is the outer folder; the check has to follow links
// rather than only normalise text. ChainThroughAMissingFolder reduces lexically to "bin" but
// passes through a folder that does not exist, and it is expected to be refused.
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
        HostileCase{"DanglingChainThatEndsOutside",
                    {{.path = "sub", .kind = Kind::folder, .mode = 0755},
                     {.path = "sub/up", .kind = Kind::symlink, .linkTarget = ".."},
                     {.path = "out", .kind = Kind::symlink, .linkTarget = "sub/up/../victim-to-come"}},
                    outsideLink},
        HostileCase{"ChainThroughAMissingFolder",
                    {{.path = "away", .kind = Kind::symlink, .linkTarget = "not-yet/../bin"}},
                    outsideLink},
        HostileCase{"HardLinkToAnInnerSymlinkElsewhere",
                    {{.path = "sub", .kind = Kind::folder, .mode = 0755},
                     {.path = "sub/up", .kind = Kind::symlink, .linkTarget = "../victim/missing"},
                     {.path = "moved", .kind = Kind::hardlink, .linkTarget = "sub/up"}},
                    "link that points outside its folder (moved)"},
        HostileCase{"HardLinkThroughAnInnerLink",
                    {{.path = "sub", .kind = Kind::folder, .mode = 0755},
                     {.path = "sub/up", .kind = Kind::symlink, .linkTarget = ".."},
                     {.path = "sub/up2", .kind = Kind::symlink, .linkTarget = "up/.."},
                     {.path = "stolen", .kind = Kind::hardlink, .linkTarget = "sub/up2/victim/precious"}},
                    "link that points outside its folder (stolen)"},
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

// Absolute paths of everything below folder, unsorted; used here only to check that the
// destination is empty.
QStringList below(const QString& folder) {
    QStringList paths;
    QDirIterator entries(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        paths.append(entries.next());
    }
    return paths;
}

// The share/bomb header declares 3 GiB (3 * 1024^3 bytes) while only 64 KiB of data follow, so the
// limit must be checked against declared sizes before any entry is written.
TEST_F(Unpacking, ArchiveDeclaringMoreThanTheLimitIsRefusedBeforeAnythingIsWritten) {
    std::vector<TarEntry> entries = testing::installationEntries("2.1.0");
    entries.push_back({.path = "share/bomb", .contents = QByteArray(64 * 1024, 'x')});
    const QByteArray bomb = testing::withDeclaredSize(testing::makeTar(entries, TarCompression::none),
                                                      "share/bomb", qint64(3) * 1024 * 1024 * 1024);
    try {
        unpackArchiveData(bomb, destination());
        FAIL() << "the archive was unpacked";
    } catch (const UpdateError& error) {
        EXPECT_EQ(error.userFacingDescription(),
                  QStringLiteral("The update archive is too large when unpacked."));
    }
    // An empty list means not even a folder from the installation entries was created.
    EXPECT_EQ(below(destination()), QStringList());
}

// The disk "fills up" at a small file size limit: writes beyond it fail with EFBIG, as on a full disk,
// without needing one.
class FullDisk : public Unpacking {
protected:
    // The current limit is saved for restoring. SIGXFSZ is ignored because its default action ends
    // the process; ignored, a write past the limit instead fails with EFBIG.
    FullDisk() {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    }
    // The limit and the handler are restored even when an assertion has failed, so later tests in
    // the same process run unlimited.
    ~FullDisk() override {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    void limitFileSizeTo(rlim_t bytes) {
        // Only the soft limit is lowered; the saved hard limit stays, so the destructor can raise
        // the soft limit back.
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    }

private:
    rlimit saved_{};
    void (*previousHandler_)(int) = SIG_DFL;
};

TEST_F(FullDisk, AFileTheDiskDidNotTakeInFullFailsTheUnpacking) {
    std::vector<TarEntry> entries = testing::installationEntries("2.1.0");
    entries.push_back({.path = "bin/large", .contents = QByteArray(256 * 1024, 'k'), .mode = 0755});
    const QByteArray archive = testing::makeTar(entries);
    // Set after the archive is built in memory, so only the unpacker's writes are limited; the 256
    // KiB bin/large cannot be written in full under 64 KiB.
    limitFileSizeTo(64 * 1024);
    try {
        unpackArchiveData(archive, destination());
        FAIL() << "an update the disk did not hold was reported as unpacked";
    } catch (const UpdateError& error) {
        // The message names the entry whose write failed.
        EXPECT_TRUE(error.userFacingDescription().startsWith(
            QStringLiteral("The update could not be unpacked (bin/large): ")))
            << error.what();
    }
}

// A real full disk, where the test may mount one: a 6 MiB tmpfs. Each small file takes a whole page, so an
// archive of many one-byte files fits its declared size easily and still fills the disk while unpacking;
// the failed write() must not end as a zero-filled file.
class SmallDisk : public ::testing::Test {
protected:
    // Mounting needs an effective uid of 0; otherwise mounted_ stays false and the test skips.
    SmallDisk() {
        mounted_ = ::geteuid() == 0 &&
                   ::mount("tmpfs", QFile::encodeName(disk_.path()).constData(), "tmpfs", 0, "size=6m") == 0;
    }
    // The destructor body runs before disk_ is destroyed, so the tmpfs is detached before
    // QTemporaryDir removes its folder; MNT_DETACH lets the unmount proceed even if something
    // still holds the mount.
    ~SmallDisk() override {
        if (mounted_) {
            ::umount2(QFile::encodeName(disk_.path()).constData(), MNT_DETACH);
        }
    }

    QTemporaryDir disk_;
    bool mounted_ = false;
};

TEST_F(SmallDisk, AWriteTheDiskRefusedFailsTheUnpacking) {
    if (!mounted_) {
        GTEST_SKIP() << "mounting a small disk needs root";
    }
    std::vector<TarEntry> entries = testing::installationEntries("2.1.0");
    // With 4 KiB pages, 3000 one-byte files need about 12 MB, twice the 6 MiB disk, while their
    // declared total is only 3000 bytes.
    for (int index = 0; index < 3000; ++index) {
        entries.push_back({.path = "share/many/" + QByteArray::number(index), .contents = "k"});
    }
    const QString destination = disk_.path() + QStringLiteral("/new");
    // The destination is created on the mounted tmpfs, so every write lands on the small disk.
    ASSERT_TRUE(QDir().mkpath(destination));
    try {
        unpackArchiveData(testing::makeTar(entries), destination);
        FAIL() << "an update the disk did not hold was reported as unpacked";
    } catch (const UpdateError& error) {
        EXPECT_TRUE(error.userFacingDescription().startsWith(
            QStringLiteral("The update could not be unpacked (share/many/")))
            << error.what();
    }
}

TEST_F(Unpacking, TruncatedArchiveIsDamaged) {
    const QByteArray whole = testing::makeTar(testing::installationEntries("2.1.0"), TarCompression::none);
    try {
        // 700 bytes is one 512-byte tar header plus 188 bytes, so the archive ends partway through
        // its data.
        unpackArchiveData(whole.left(700), destination());
        FAIL() << "a truncated archive was unpacked";
    } catch (const UpdateError& error) {
        EXPECT_TRUE(
            error.userFacingDescription().startsWith(QStringLiteral("The update archive is damaged: ")))
            << error.what();
    }
}

TEST_F(Unpacking, SomethingElseIsDamaged) {
    // Bytes that are not a tar archive at all, and an archive path that does not exist, must both
    // throw UpdateError.
    EXPECT_THROW(unpackArchiveData("PK\x03\x04 not a tar archive at all", destination()), UpdateError);
    EXPECT_THROW(unpackArchive(outer.path() + QStringLiteral("/missing.tar.gz"), destination()), UpdateError);
}

} // namespace
} // namespace kelvane
