/*
 * Checks writePrivateFile and writeGalleryConfig. New contents go to a hidden temporary in the
 * target's folder, named with privateFileTemporaryPrefix. The temporary is owner read-write
 * whatever the umask and is then renamed over the target. An optional callback runs while the
 * temporary is complete and the old file is still in place. A later write of the same file removes
 * that file's temporaries once they are old. It keeps young ones and those of other files, and
 * failures name the target with the system's reason.
 */
#include "file_snapshot.h"
#include "platform/errors.h"
#include "state/file_operations.h"
#include "state/gallery_config.h"
#include "support/temp_home.h"

#include <QDir>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kelvane {
namespace {

using testing::mode;
using testing::readBytes;

constexpr unsigned ownerReadWrite = 0600;

// The configuration may hold the agent's access token, so neither the finished file nor anything it is
// written through may ever be readable by others.
class PrivateFile : public ::testing::Test {
protected:
    // Lists this file's leftover temporaries: the hidden name is a dot, the file name, then
    // ".kelvane-write-" and a suffix, which leaves other files' temporaries out.
    QStringList temporaries() const {
        return QDir(folder).entryList(
            {QFileInfo(path).fileName().prepend('.') + QStringLiteral(".kelvane-write-*")},
            QDir::Files | QDir::Hidden | QDir::System);
    }

    testing::TempHome home;
    // Each test starts with an old configuration, so it can check that the old bytes survive until
    // the rename.
    QString path = home.writeFile(QStringLiteral("Kelvane/gallery.config.json"), "{\"old\": true}\n");
    QString folder = QFileInfo(path).path();
};

// Sets the process umask and restores the previous one on scope exit, so later tests run under the
// usual mask; copying is disabled so only one object restores it.
class UmaskGuard {
public:
    explicit UmaskGuard(mode_t mask) : previous_(::umask(mask)) {}
    ~UmaskGuard() { ::umask(previous_); }
    UmaskGuard(const UmaskGuard&) = delete;
    UmaskGuard& operator=(const UmaskGuard&) = delete;

private:
    mode_t previous_;
};

class PrivateFileUnderUmask : public PrivateFile, public ::testing::WithParamInterface<mode_t> {};

// The target starts as 0644, so a result of 0600 shows that the mode is not carried over from the
// replaced file.
TEST_P(PrivateFileUnderUmask, IsOwnerReadWriteOnlyFromTheTemporaryOn) {
    ::chmod(QFile::encodeName(path).constData(), 0644);
    const UmaskGuard mask(GetParam());
    bool sawTemporary = false;

    // The callback runs after the temporary is written and before the rename, so at that moment
    // the temporary holds the new bytes and the target the old.
    writePrivateFile(path, "{\"token\": \"secret\"}\n", [&](const QString& temporary) {
        sawTemporary = true;
        EXPECT_EQ(QFileInfo(temporary).path(), folder);
        EXPECT_TRUE(QFileInfo(temporary).fileName().startsWith(privateFileTemporaryPrefix(path)));
        EXPECT_EQ(mode(temporary), ownerReadWrite) << std::oct << mode(temporary);
        EXPECT_EQ(readBytes(temporary), QByteArray("{\"token\": \"secret\"}\n"));
        EXPECT_EQ(readBytes(path), QByteArray("{\"old\": true}\n"));
    });

    EXPECT_TRUE(sawTemporary);
    EXPECT_EQ(mode(path), ownerReadWrite) << std::oct << mode(path);
    EXPECT_EQ(readBytes(path), QByteArray("{\"token\": \"secret\"}\n"));
    EXPECT_TRUE(temporaries().isEmpty()) << temporaries().join(' ').toStdString();
}

// 0277 even clears the owner's write bit, so 0600 can only come from setting the mode explicitly.
// Names use decimal: 022 gives "Umask18" and 0277 gives "Umask191".
INSTANTIATE_TEST_SUITE_P(Masks, PrivateFileUnderUmask, ::testing::Values(022, 0, 077, 0277),
                         [](const auto& info) { return "Umask" + std::to_string(info.param); });

TEST_F(PrivateFile, TheGalleryConfigurationIsWrittenPrivately) {
    ::chmod(QFile::encodeName(path).constData(), 0644);
    const UmaskGuard mask(0);
    writeGalleryConfig(path, nlohmann::json{{"accessToken", "secret"}});
    EXPECT_EQ(mode(path), ownerReadWrite) << std::oct << mode(path);
    // writeGalleryConfig writes JSON with two-space indentation and a trailing newline.
    EXPECT_EQ(readBytes(path), QByteArray("{\n  \"accessToken\": \"secret\"\n}\n"));
}

// Moves the file's modification time back by age, so it looks abandoned without the test having to
// wait.
void makeOlder(const QString& path, std::chrono::minutes age) {
    namespace fs = std::filesystem;
    const fs::path file(QFile::encodeName(path).toStdString());
    fs::last_write_time(file, fs::last_write_time(file) - age);
}

// A writer killed between creating its temporary and renaming it leaves the temporary behind; once it is
// clearly abandoned, the next write of the same file clears it away, and leaves other files' temporaries
// alone.
TEST_F(PrivateFile, AWriterKilledHalfWayLeavesNothingForGood) {
    const QString othersTemporary =
        home.writeFile(QStringLiteral("Kelvane/.other.json.kelvane-write-AbC123"), "another file's");
    // The child raises SIGKILL inside the callback, so it dies with the temporary written and not
    // renamed. _exit skips exit handlers if the child ever returns.
    const pid_t writer = ::fork();
    ASSERT_NE(writer, -1);
    if (writer == 0) {
        writePrivateFile(path, "{\"half\": true}\n", [](const QString&) { ::raise(SIGKILL); });
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    // Confirms that the child really died from SIGKILL, not from a failed assertion or a normal
    // exit.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;

    const QStringList left = temporaries();
    // One temporary is left behind and is still 0600, while the target keeps its old bytes.
    ASSERT_EQ(left.size(), 1) << left.join(' ').toStdString();
    EXPECT_EQ(mode(folder + '/' + left.first()), ownerReadWrite);
    EXPECT_EQ(readBytes(path), QByteArray("{\"old\": true}\n"));

    // Eleven minutes must lie past the age at which the next write treats a temporary as
    // abandoned.
    makeOlder(folder + '/' + left.first(), std::chrono::minutes(11));
    // The other file's temporary is just as old, yet it must survive because its name belongs to a
    // different target.
    makeOlder(othersTemporary, std::chrono::minutes(11));
    writeGalleryConfig(path, nlohmann::json{{"port", 47821}});
    EXPECT_TRUE(temporaries().isEmpty()) << temporaries().join(' ').toStdString();
    EXPECT_EQ(readBytes(path), QByteArray("{\n  \"port\": 47821\n}\n"));
    EXPECT_EQ(readBytes(othersTemporary), QByteArray("another file's"));
}

// Another process writing the same file at the same moment owns a young temporary; sweeping it away
// would make that write fail.
TEST_F(PrivateFile, AnotherWritersLiveTemporaryIsLeftAlone) {
    // A fresh temporary with this file's prefix stands for another process that is writing the
    // file right now.
    const QString live = folder + '/' + privateFileTemporaryPrefix(path) + QStringLiteral("LiVe12");
    home.writeFile(QStringLiteral("Kelvane/") + QFileInfo(live).fileName(), "being written");

    writeGalleryConfig(path, nlohmann::json{{"port", 47821}});
    EXPECT_EQ(readBytes(live), QByteArray("being written"));
    EXPECT_EQ(readBytes(path), QByteArray("{\n  \"port\": 47821\n}\n"));
}

// The target path is a folder, so the rename fails. The folder and its contents stay, the error
// says "Is a directory", and no temporary with the target's prefix is left.
TEST_F(PrivateFile, AFailedRenameKeepsTheOldFileAndNoTemporary) {
    const QString blocked = folder + QStringLiteral("/blocked.json");
    home.writeFile(QStringLiteral("Kelvane/blocked.json/inside"), "a folder where the file belongs");
    try {
        writePrivateFile(blocked, "{}\n");
        FAIL() << "the file replaced a folder";
    } catch (const PlatformError& error) {
        EXPECT_EQ(error.userFacingDescription(),
                  QStringLiteral("The file “%1” could not be written: Is a directory.").arg(blocked));
    }
    EXPECT_EQ(readBytes(blocked + QStringLiteral("/inside")), QByteArray("a folder where the file belongs"));
    EXPECT_TRUE(
        QDir(folder).entryList({QStringLiteral(".blocked.json*")}, QDir::Files | QDir::Hidden).isEmpty());
}

// With the parent folder missing, even the temporary cannot be created. The error names the target
// path rather than the temporary, with "No such file or directory".
TEST_F(PrivateFile, AMissingFolderIsNamedWithTheReason) {
    const QString missing = home.path() + QStringLiteral("/missing/gallery.config.json");
    try {
        writePrivateFile(missing, "{}\n");
        FAIL() << "a file was written into a missing folder";
    } catch (const PlatformError& error) {
        EXPECT_EQ(
            error.userFacingDescription(),
            QStringLiteral("The file “%1” could not be written: No such file or directory.").arg(missing));
    }
}

} // namespace
} // namespace kelvane
