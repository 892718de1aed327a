/*
 * Checks two parts of the keep-transfer state. The first is hasActiveKeepTransfers, which reads
 * the job file from the temporary home's cache. The second is writeApprovedRestartMarker, which
 * writes a small JSON file into the Updates folder. The parameterised suite expects true only when
 * the file is a well-formed top-level object whose "jobs" array holds only objects and at least
 * one of them has a state of exactly "queued" or "running". Every other shape counts as no
 * transfer: an absent, damaged, too deeply nested or out-of-range file, or any stray element in
 * the list. The marker tests read back the exact bytes written and the error raised when a file
 * blocks the folder.
 */
#include "platform/errors.h"
#include "state/keep_transfers.h"
#include "support/temp_home.h"

#include <QFile>
#include <gtest/gtest.h>

namespace kelvane {
namespace {

// One row of the suite; its name becomes the test name through the lambda at the end of the
// instantiation.
struct JobFileCase {
    const char* name;
    QByteArray contents; // empty: no file at all
    bool active;
};

class KeepJobFile : public ::testing::TestWithParam<JobFileCase> {};

TEST_P(KeepJobFile, TellsWhetherATransferIsUnderWay) {
    testing::TempHome home;
    const CompanionLayout layout(home.platform().bases, home.uid);
    // An empty contents value means no file is written, so "NoFile" tests an absent job file; an
    // existing but empty file cannot be expressed by this table.
    if (!GetParam().contents.isEmpty()) {
        // This path must be where the layout's cache directory lies under the temporary home, or
        // every case would read no file and only the false cases would pass.
        home.writeFile(QStringLiteral("Library/Application Support/Kelvane/cache/keep-jobs.json"),
                       GetParam().contents);
    }
    EXPECT_EQ(hasActiveKeepTransfers(layout), GetParam().active);
}

// In the nesting cases, the outer object, the "jobs" array and the job object add three levels, so
// 253 brackets give 1 + 1 + 1 + 253 = 256 and 254 brackets give 257. A value of 1e400 cannot be
// held in a double, and the whole file is then treated as unreadable.
INSTANTIATE_TEST_SUITE_P(
    Jobs, KeepJobFile,
    ::testing::Values(
        JobFileCase{"NoFile", {}, false},
        JobFileCase{"QueuedAmongFinished", R"({"jobs": [{"state": "done"}, {"state": "queued"}]})", true},
        JobFileCase{"Running", R"({"jobs": [{"state": "running", "id": 7}], "version": 2})", true},
        JobFileCase{"StatesMatchExactly",
                    R"({"jobs": [{"state": "done"}, {"state": "failed"}, {"state": "Running"}]})", false},
        JobFileCase{"ABareStringSpoilsTheList", R"({"jobs": [{"state": "running"}, "running"]})", false},
        JobFileCase{"StateMissingOrNumeric", R"({"jobs": [{"id": 1}, {"state": 1}]})", false},
        JobFileCase{"EmptyJobs", R"({"jobs": []})", false},
        JobFileCase{"JobsNotAnArray", R"({"jobs": {"state": "running"}})", false},
        JobFileCase{"TopLevelArray", R"([{"state": "running"}])", false},
        JobFileCase{"Damaged", R"({"jobs": [{"state": "runn)", false},
        // The object, "jobs", the job and its arrays: 256 levels are read, 257 are not.
        JobFileCase{"NestedToTheLimit",
                    R"({"jobs": [{"state": "running", "detail": )" + QByteArray(253, '[') +
                        QByteArray(253, ']') + "}]}",
                    true},
        JobFileCase{"NestedTooDeeply",
                    R"({"jobs": [{"state": "running", "detail": )" + QByteArray(254, '[') +
                        QByteArray(254, ']') + "}]}",
                    false},
        JobFileCase{"NumberBeyondADouble", R"({"jobs": [{"state": "running", "bytes": 1e400}]})", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The marker is written twice for the same version, and the file must show only the second call.
TEST(ApprovedRestartMarker, HoldsTheApprovalTimeAndTheReplacedVersion) {
    testing::TempHome home;
    const CompanionLayout layout(home.platform().bases, home.uid);
    // The 420 milliseconds must not appear in the marker, which records whole seconds in UTC with
    // a Z suffix.
    const QDateTime approvedAt(QDate(2026, 12, 5), QTime(10, 15, 0, 420), Qt::UTC);
    writeApprovedRestartMarker(layout, QStringLiteral("1.4.0"), approvedAt.addSecs(60));
    // Although this call passes the earlier time, it replaces the first marker, so the last call
    // wins rather than the earliest or latest time.
    writeApprovedRestartMarker(layout, QStringLiteral("1.4.0"), approvedAt);

    QFile marker(layout.dataDirectory() + QStringLiteral("/Updates/approved-restart.json"));
    ASSERT_TRUE(marker.open(QIODevice::ReadOnly));
    // Exact bytes: two-space indentation, approvedAt before previousVersion, and no trailing
    // newline.
    EXPECT_EQ(
        marker.readAll(),
        QByteArray("{\n  \"approvedAt\": \"2026-12-05T10:15:00Z\",\n  \"previousVersion\": \"1.4.0\"\n}"));
}

// A plain file where the Updates folder belongs makes folder creation fail, and the PlatformError
// must name that folder together with the system's reason.
TEST(ApprovedRestartMarker, UnwritableFolderIsReported) {
    testing::TempHome home;
    const CompanionLayout layout(home.platform().bases, home.uid);
    // This relative path must match layout.updatesDirectory() under the temporary home for the
    // file to block it.
    home.writeFile(QStringLiteral("Library/Application Support/Kelvane/Updates"),
                   "a file where the folder belongs");
    try {
        writeApprovedRestartMarker(layout, QStringLiteral("1.4.0"), QDateTime::currentDateTimeUtc());
        // Reached only if no exception was thrown, which would mean the marker went through the
        // blocking file.
        FAIL() << "the marker was written through a file";
    } catch (const PlatformError& error) {
        EXPECT_EQ(error.userFacingDescription(),
                  QStringLiteral("The folder “%1” could not be created: Not a directory.")
                      .arg(layout.updatesDirectory()));
    }
}

} // namespace
} // namespace kelvane
