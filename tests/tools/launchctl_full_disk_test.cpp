// The launchctl stand-in on a full disk: a bootstrap whose files cannot be written fails as launchd does
// and leaves no part of the job behind, and the job loads once there is room again.
#include "launchctl_harness.h"
#include "support/file_size_limit.h"

#include <QDir>
#include <gtest/gtest.h>

namespace kelvane::testing {
namespace {

TEST(LaunchctlOnAFullDisk, BootstrapFailsWholeAndLoadsOnceThereIsRoom) {
    const QString label = QStringLiteral("com.example.full-disk");
    QTemporaryDir work;
    LaunchdDomain launchd;
    JobPlist job;
    job.label = label;
    job.programArguments = {QStringLiteral("/bin/sleep"), QStringLiteral("600")};
    const QString definition = work.filePath(QStringLiteral("job.plist"));
    writeFile(definition, job.xml());
    ASSERT_GT(job.xml().size(), 64);

    LaunchctlResult full;
    {
        const FileSizeLimit limit(64);
        ASSERT_TRUE(limit.active());
        full = launchd.bootstrap(definition, label);
    }

    EXPECT_EQ(full.status, 5);
    EXPECT_EQ(full.error, QStringLiteral("Bootstrap failed: 5: Input/output error\n"));
    EXPECT_EQ(launchd.print(label).status, 113);
    const QStringList left = QDir(launchd.stateFolder())
                                 .entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& entry : left) {
        EXPECT_TRUE(entry.endsWith(QStringLiteral(".lock"))) << entry.toStdString() << " was left behind";
    }

    const LaunchctlResult loaded = launchd.bootstrap(definition, label);
    EXPECT_EQ(loaded.status, 0) << loaded.error.toStdString();
    EXPECT_TRUE(launchd.print(label).output.contains(QStringLiteral("\tstate = running\n")));
}

} // namespace
} // namespace kelvane::testing
