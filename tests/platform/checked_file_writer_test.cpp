#include "platform/child_process.h"
#include "platform/errors.h"
#include "platform/file_writing.h"
#include "posix/checked_file_writer.h"
#include "support/file_size_limit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvane {
namespace {

using namespace std::chrono_literals;

// The two entries to the one writer: the plain one the launchctl stand-in calls, and the application's.
// Each gives the error text it reports, or nothing when the file was written.
using Writer = std::optional<std::string> (*)(const std::string& path, const std::string& bytes);

std::optional<std::string> writePlain(const std::string& path, const std::string& bytes) {
    const std::optional<FileWriteFailure> failure =
        writeFileAtomically(path, bytes, {.permissions = 0644, .beforeReplacing = {}});
    return failure ? std::optional(failure->describe()) : std::nullopt;
}

std::optional<std::string> writeFromQt(const std::string& path, const std::string& bytes) {
    try {
        writeWholeFile(QFile::decodeName(path.c_str()), QByteArray::fromStdString(bytes), 0644);
    } catch (const PlatformError& error) {
        return error.userFacingDescription().toStdString();
    }
    return std::nullopt;
}

std::optional<std::string> readFile(const std::string& path) {
    QFile file(QFile::decodeName(path.c_str()));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return file.readAll().toStdString();
}

QStringList folderEntries(const std::string& folder) {
    return QDir(QFile::decodeName(folder.c_str()))
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// A launch agent definition as the application writes one: the size is what matters here.
std::string definitionOf(std::size_t size) {
    std::string bytes = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
    while (bytes.size() + 9 < size) {
        bytes += "<key/>\n";
    }
    bytes.resize(size - 9, '\n');
    return bytes + "</dict>\n\n";
}

struct WriteCase {
    const char* name;
    std::optional<std::size_t> existing; // the size of the file already there, if any
    std::size_t written;
    bool fits; // whether `written` bytes fit under the fault
};

void PrintTo(const WriteCase& row, std::ostream* out) {
    *out << row.name;
}

// Checks one write against its row: either the new bytes are there whole, with exactly the permissions
// asked for, or the old file is there unchanged and the error names the file and `reason`. Never a
// temporary left behind.
void checkWrite(Writer writer, const WriteCase& row, const std::string& folder, const std::string& reason) {
    const std::string path = folder + "/com.example.agent.plist";
    const std::optional<std::string> before =
        row.existing ? std::optional(std::string(*row.existing, 'o')) : std::nullopt;
    const std::string after = definitionOf(row.written);

    const std::optional<std::string> error = writer(path, after);

    if (row.fits) {
        ASSERT_EQ(error, std::nullopt);
        EXPECT_EQ(readFile(path), after);
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0644u);
    } else {
        ASSERT_NE(error, std::nullopt) << "the write claimed success";
        EXPECT_NE(error->find(path), std::string::npos) << *error;
        EXPECT_NE(error->find(reason), std::string::npos) << *error;
        EXPECT_EQ(readFile(path), before) << "the file was damaged";
    }
    const QStringList expected =
        readFile(path) ? QStringList{QStringLiteral("com.example.agent.plist")} : QStringList{};
    EXPECT_EQ(folderEntries(folder), expected);
}

void placeExisting(const WriteCase& row, const std::string& folder) {
    if (row.existing) {
        QFile file(QFile::decodeName((folder + "/com.example.agent.plist").c_str()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(QByteArray(qsizetype(*row.existing), 'o')), qsizetype(*row.existing));
    }
}

constexpr rlim_t sizeLimit = 4096;

const WriteCase underFileSizeLimit[] = {
    {.name = "DefinitionReplacedWithinTheLimit", .existing = 300, .written = 2000, .fits = true},
    {.name = "NewFileWithinTheLimit", .existing = std::nullopt, .written = 4096, .fits = true},
    {.name = "SmallFile", .existing = 300, .written = 9, .fits = true},
    // What `start` met on a full disk: the write stops part way, and the definition must stay as it was.
    {.name = "DefinitionLargerThanTheRoomLeft", .existing = 300, .written = 20000, .fits = false},
    {.name = "OneByteTooMany", .existing = 300, .written = 4097, .fits = false},
    {.name = "NewFileLargerThanTheRoomLeft", .existing = std::nullopt, .written = 65536, .fits = false},
};

class WriteUnderFileSizeLimit : public ::testing::TestWithParam<std::tuple<Writer, WriteCase>> {};

TEST_P(WriteUnderFileSizeLimit, LeavesTheWholeNewFileOrTheUntouchedOldOne) {
    const auto& [writer, row] = GetParam();
    QTemporaryDir folder;
    const std::string path = QFile::encodeName(folder.path()).toStdString();
    placeExisting(row, path);
    const testing::FileSizeLimit limit(sizeLimit);
    ASSERT_TRUE(limit.active());
    checkWrite(writer, row, path, std::strerror(EFBIG));
}

std::string caseName(const ::testing::TestParamInfo<std::tuple<Writer, WriteCase>>& info) {
    return std::string(std::get<0>(info.param) == &writePlain ? "Plain_" : "Qt_") +
           std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Writers, WriteUnderFileSizeLimit,
                         ::testing::Combine(::testing::Values(&writePlain, &writeFromQt),
                                            ::testing::ValuesIn(underFileSizeLimit)),
                         caseName);

// A caller that gives up on the complete temporary, before it replaces anything: its error passes on,
// and nothing of the write is left.
TEST(CheckedFileWriter, AnErrorBeforeReplacingLeavesTheOldFileAndNoTemporary) {
    QTemporaryDir folder;
    const std::string path = QFile::encodeName(folder.path()).toStdString() + "/marker.json";
    ASSERT_EQ(writeFileAtomically(path, "old", {.permissions = 0600, .beforeReplacing = {}}), std::nullopt);
    std::string seen;
    const auto refuse = [&seen](const std::string& temporary) {
        seen = temporary;
        throw std::runtime_error("refused");
    };

    EXPECT_THROW(
        static_cast<void>(writeFileAtomically(path, "new", {.permissions = 0600, .beforeReplacing = refuse})),
        std::runtime_error);

    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(readFile(seen), std::nullopt) << seen;
    EXPECT_EQ(readFile(path), "old");
    EXPECT_EQ(folderEntries(QFile::encodeName(folder.path()).toStdString()),
              QStringList{QStringLiteral("marker.json")});
}

// On a real full disk: a 4 MiB tmpfs, filled to the last page before each write. Mounting needs root
// and a private mount namespace, so the rows run in a copy of this test program started under
// unshare(1), which mounts the tmpfs and names it in the environment.
const WriteCase onFullDisk[] = {
    {.name = "DefinitionReplaced", .existing = 300, .written = 2000, .fits = false},
    {.name = "NewFile", .existing = std::nullopt, .written = 100, .fits = false},
};

const char* const fullDiskVariable = "KELVANE_TEST_FULL_TMPFS";

class WriteOnFullDisk : public ::testing::TestWithParam<std::tuple<Writer, WriteCase>> {};

TEST_P(WriteOnFullDisk, LeavesTheUntouchedOldFile) {
    const char* mount = std::getenv(fullDiskVariable);
    if (mount == nullptr) {
        GTEST_SKIP() << "runs inside WriteOnFullDiskRuns";
    }
    const auto& [writer, row] = GetParam();
    const std::string folder = std::string(mount) + "/" + caseName({GetParam(), 0});
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    placeExisting(row, folder);

    const std::string filler = std::string(mount) + "/filler";
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::string block(65536, '\0');
    for (std::size_t chunk = block.size(); chunk > 0;) {
        if (::write(fd, block.data(), chunk) < 0) {
            ASSERT_EQ(errno, ENOSPC);
            chunk /= 2;
        }
    }
    ::close(fd);

    checkWrite(writer, row, folder, std::strerror(ENOSPC));
    ::unlink(filler.c_str());
}

INSTANTIATE_TEST_SUITE_P(Writers, WriteOnFullDisk,
                         ::testing::Combine(::testing::Values(&writePlain, &writeFromQt),
                                            ::testing::ValuesIn(onFullDisk)),
                         caseName);

TEST(WriteOnFullDiskRuns, InAPrivateMountNamespace) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "mounting a tmpfs needs root";
    }
    QTemporaryDir mountPoint;
    const QString self = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    const QString script = QStringLiteral("mount -t tmpfs -o size=4m kelvane-test \"$1\" && exec \"$2\" "
                                          "--gtest_filter='Writers/WriteOnFullDisk.*'");
    const ProcessResult result = runChildProcess(
        QStringLiteral("/usr/bin/unshare"),
        {QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
         QStringLiteral("/bin/sh"), QStringLiteral("-c"), script, QStringLiteral("sh"), mountPoint.path(),
         self},
        TimeLimit{.duration = 600s, .expiredMessage = QStringLiteral("The full-disk rows did not finish.")},
        EnvironmentOverrides{{QString::fromLatin1(fullDiskVariable), mountPoint.path()}});
    if (result.status != 0 && result.error.contains(QStringLiteral("Operation not permitted"))) {
        GTEST_SKIP() << "no private mount namespace here: " << result.error.toStdString();
    }
    const QString output = result.outputText();
    EXPECT_EQ(result.status, 0) << output.toStdString() << result.error.toStdString();
    const qsizetype rows = qsizetype(std::size(onFullDisk)) * 2;
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] %1 tests.").arg(rows))) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("SKIPPED"))) << output.toStdString();
}

} // namespace
} // namespace kelvane
